// The settings dialog: role presets, the task editor, saving and cancelling,
// and the checks made before a login is sent.
const { test, expect } = require('./fixtures');
const {
  GUEST_KEY, userKey, GENERAL_TASKS, task, record, seed, clockAt, stored, loaded, collectDialogs, card, fakeService,
} = require('./seed');

const PRESET_NAMES = {
  general: ['深度工作', '阅读学习', '身体锻炼', '复盘总结'],
  student: ['课堂听讲/自习', '作业与刷题', '语言/技能提升', '体育锻炼'],
  employee: ['邮件与日程对齐', '核心业务攻坚', '团队协作与会议', '职业技能学习'],
  startup: ['战略规划与思考', '产品与技术研发', '商务拓展与融资', '团队同步与复盘'],
  entrepreneur: ['宏观局势与财务审核', '高管决策会', '核心客户与伙伴维系', '行业前沿洞察'],
  traveler: ['路线规划与攻略', '景点探索与人文体验', '影像记录与Vlog剪辑', '游记手札与费用记账'],
  freelancer: ['独立交付项目', '个人品牌与获客', '体能训练', '现金流盘点与学习'],
  stock: ['盘前宏观新闻与财报研读', '盘中盯盘与交易复盘', '量化模型与选股策略', '晚间龙虎榜与资金流向'],
};

const rows = (page) => page.locator('#task-settings-list > div');
const rowNames = (page) => rows(page).evaluateAll((rs) => rs.map((r) => r.querySelector('input[type=text]').value));
const openSettings = (page) => page.getByRole('button', { name: '设置' }).click();

test('opening fills the role, the account and one row per task', async ({ page }) => {
  await page.goto('/dashboard.html');
  await openSettings(page);
  await expect(page.locator('#settings-modal')).not.toHaveClass(/\bhidden\b/);
  await expect(page.locator('#cfg-role')).toHaveValue('general');
  await expect(page.locator('#cfg-username')).toHaveValue('');
  await expect(page.locator('#cfg-password')).toHaveValue('');
  await expect(page.locator('#account-status')).toHaveText('未登录');
  expect(await page.locator('#account-status').getAttribute('class')).toBe('text-[10px] text-slate-400');
  await expect(rows(page)).toHaveCount(4);
  const first = rows(page).first();
  await expect(first.locator('input[type=text]')).toHaveValue('深度工作');
  await expect(first.locator('input[type=number]')).toHaveValue('2');
  expect(await first.locator('input[type=time]').evaluateAll((els) => els.map((e) => e.value))).toEqual(['09:00', '11:00']);
  await expect(first.getByRole('checkbox')).not.toBeChecked();
  await expect(rows(page).nth(2).getByRole('checkbox')).toBeChecked();
  await expect(rows(page).nth(3).locator('input[type=number]')).toHaveValue('0.5');
});

test('a bound account is shown with its own status style', async ({ page }) => {
  await seed(page.context(), record({ username: 'alice' }));
  await page.goto('/dashboard.html');
  await openSettings(page);
  await expect(page.locator('#cfg-username')).toHaveValue('alice');
  await expect(page.locator('#account-status')).toHaveText('已绑定账号: alice');
  expect(await page.locator('#account-status').getAttribute('class')).toBe('text-[10px] text-emerald-400');
});

test('each preset replaces the rows at once; cancel drops the choice', async ({ page }) => {
  await page.goto('/dashboard.html');
  await openSettings(page);
  for (const [role, names] of Object.entries(PRESET_NAMES).reverse()) {
    await page.locator('#cfg-role').selectOption(role);
    expect(await rowNames(page)).toEqual(names);
  }
  await page.locator('#cfg-role').selectOption('student');
  // Presets are copied: editing a row leaves the table alone.
  await rows(page).first().locator('input[type=text]').fill('改名');
  expect(await page.evaluate(() => ROLE_PRESETS.student.tasks[0].name)).toBe('课堂听讲/自习');
  expect(await page.evaluate(() => db.settings.role)).toBe('general');
  await page.getByRole('button', { name: '取消' }).click();
  await expect(page.locator('#settings-modal')).toHaveClass(/\bhidden\b/);
  expect(await stored(page)).toBeNull();
  await page.evaluate(() => UI.render());
  await expect(page.locator('#role-badge')).toHaveText('社会人');
  await expect(card(page, '深度工作')).toHaveCount(1);
  // Opening again starts from the settings as they are.
  await openSettings(page);
  await expect(page.locator('#cfg-role')).toHaveValue('general');
  expect(await rowNames(page)).toEqual(PRESET_NAMES.general);
  // Choosing a preset and saving keeps it.
  await page.locator('#cfg-role').selectOption('student');
  await page.getByRole('button', { name: '保存配置' }).click();
  await expect(page.locator('#role-badge')).toHaveText('学生');
  const saved = (await stored(page)).settings;
  expect([saved.role, saved.tasks.map((t) => t.name)]).toEqual(['student', PRESET_NAMES.student]);
});

test('edits and a tick while open, then cancel: nothing of the edits is stored and the task kept counting', async ({ page }) => {
  await clockAt(page, '2025-03-07T09:30:00Z');
  await page.goto('/dashboard.html');
  await card(page, '深度工作').getByRole('button', { name: '现在做' }).click();
  await openSettings(page);
  // Every kind of edit: role, rows added and removed, every field of a row.
  await page.locator('#cfg-role').selectOption('employee');
  await page.locator('#cfg-role').selectOption('general');
  await page.getByRole('button', { name: '+ 添加任务' }).click();
  await rows(page).nth(1).getByRole('button', { name: '删除' }).click();
  const first = rows(page).first();
  await first.locator('input[type=text]').fill('改掉的名字');
  await first.locator('input[type=number]').fill('7');
  await first.locator('input[type=time]').first().fill('06:00');
  await first.locator('input[type=time]').nth(1).fill('07:00');
  await first.getByRole('checkbox').check();
  await page.clock.runFor(3000);
  // Counted seconds as the next start loads them: ticks write them beside the record.
  const during = await loaded(page);
  expect(during.history['2025-03-07'].tasks.focus_work).toMatchObject({ status: 'running', elapsedSeconds: 3 });
  expect(during.settings.tasks).toEqual(GENERAL_TASKS);
  // The panel behind the dialog still shows the settings as they were.
  await expect(page.locator('#task-list > div')).toHaveCount(4);
  await expect(card(page, '深度工作')).toHaveCount(1);

  await page.getByRole('button', { name: '取消' }).click();
  await page.clock.runFor(2000);
  const after = await loaded(page);
  expect(after.settings).toEqual(record().settings);
  expect(after.history['2025-03-07'].tasks.focus_work.elapsedSeconds).toBe(5);
  await expect(card(page, '深度工作').locator('.font-mono')).toHaveText('0m 5s');
  await page.reload();
  expect(await page.locator('#task-list > div .text-sm').evaluateAll((els) => els.map((e) => e.firstChild.textContent)))
    .toEqual(PRESET_NAMES.general);
  await openSettings(page);
  expect(await rowNames(page)).toEqual(PRESET_NAMES.general);
});

test('a failed login keeps the edits in the dialog; a successful one that brings the account\'s record shows it', async ({ page }) => {
  test.slow();
  const answers = {
    'POST /api/auth/login': { status: 401, body: { error: '密码错误' } },
    'GET /api/data': { status: 200, body: record({ role: 'student', username: 'alice', tasks: [task('cloud', '云端任务', 1, '08:00', '09:00')] }) },
  };
  await fakeService(page, answers);
  await page.goto('/dashboard.html');
  const dialogs = collectDialogs(page);
  await openSettings(page);
  await rows(page).first().locator('input[type=text]').fill('还没保存');
  await page.locator('#cfg-username').fill('alice');
  await page.locator('#cfg-password').fill('wrong');
  await page.getByRole('button', { name: '绑定并云端同步' }).click();
  await expect.poll(() => dialogs.length).toBe(1);
  expect(dialogs[0]).toBe('登录失败: 密码错误');
  await expect(rows(page).first().locator('input[type=text]')).toHaveValue('还没保存');

  answers['POST /api/auth/login'] = { status: 200, body: {} };
  await page.locator('#cfg-username').fill('alice');
  await page.locator('#cfg-password').fill('right');
  await page.getByRole('button', { name: '绑定并云端同步' }).click();
  await expect.poll(() => rowNames(page)).toEqual(['云端任务']);
  expect(dialogs[1]).toBe('账号【alice】绑定成功，并已同步云端数据！');
  await expect(page.locator('#cfg-role')).toHaveValue('student');
  // What the login brought stays, whatever is clicked next.
  await page.getByRole('button', { name: '取消' }).click();
  const saved = await stored(page, userKey('alice'));
  expect([saved.settings.account.username, saved.settings.tasks.map((t) => t.name)]).toEqual(['alice', ['云端任务']]);
  await expect(card(page, '云端任务')).toHaveCount(1);
});

test('add, edit and remove rows, then save', async ({ page }) => {
  await clockAt(page, '2025-03-07T08:00:00Z');
  await page.goto('/dashboard.html');
  await openSettings(page);
  await page.getByRole('button', { name: '+ 添加任务' }).click();
  await page.getByRole('button', { name: '+ 添加任务' }).click();
  await expect(rows(page)).toHaveCount(6);
  const ms = new Date('2025-03-07T08:00:00Z').getTime();
  await expect(rows(page).nth(4).locator('input[type=text]')).toHaveValue('新任务');

  const added = rows(page).nth(4);
  await added.locator('input[type=text]').fill('写作 <b>x</b>');
  await added.locator('input[type=number]').fill('2.5');
  await added.locator('input[type=time]').first().fill('07:30');
  await added.locator('input[type=time]').nth(1).fill('08:45');
  await added.getByRole('checkbox').check();
  // Edits stay in the dialog until saved.
  expect(await page.evaluate(() => db.settings.tasks.length)).toBe(4);

  const second = rows(page).nth(5);
  await second.locator('input[type=number]').fill('');
  await second.locator('input[type=time]').first().fill('');

  // Remove 阅读学习 (row 1): later rows move up and stay bound to their tasks.
  await rows(page).nth(1).getByRole('button', { name: '删除' }).click();
  await expect(rows(page)).toHaveCount(5);
  await rows(page).nth(1).locator('input[type=text]').fill('锻炼改名');

  await page.getByRole('button', { name: '保存配置' }).click();
  await expect(page.locator('#settings-modal')).toHaveClass(/\bhidden\b/);
  const saved = (await stored(page)).settings.tasks;
  expect(saved.map((t) => t.name)).toEqual(['深度工作', '锻炼改名', '复盘总结', '写作 <b>x</b>', '新任务']);
  expect(saved[1].id).toBe('exercise');
  // Two adds within one millisecond still get distinct ids.
  expect(saved.slice(3).map((t) => t.id)).toEqual([`custom_${ms}`, `custom_${ms + 1}`]);
  expect(saved[3]).toEqual({ id: `custom_${ms}`, name: '写作 <b>x</b>', targetHours: 2.5,
    startTime: '07:30', endTime: '08:45', isParallel: true });
  expect(saved[4]).toEqual({ id: `custom_${ms + 1}`, name: '新任务', targetHours: 0, startTime: '', endTime: '13:00', isParallel: false });

  await expect(page.locator('#task-list > div')).toHaveCount(5);
  await expect(card(page, '写作 <b>x</b>').locator('div.text-\\[10px\\]')).toHaveText('07:30 - 08:45 | 目标: 2.5小时');
  await expect(card(page, '新任务').locator('div.text-\\[10px\\]')).toHaveText(' | 目标: 0小时');
  await expect(page.locator('#progress-text')).toHaveText('已完成 0 / 5');
  await expect(page.locator('#task-list b')).toHaveCount(0);
});

test('a task name full of markup stays a field value', async ({ page }) => {
  const name = '"><img src=x onerror="window.__owned=1">';
  await seed(page.context(), record({ tasks: [task('x', name, 1, '09:00', '10:00')] }));
  await page.goto('/dashboard.html');
  await openSettings(page);
  await expect(rows(page).first().locator('input[type=text]')).toHaveValue(name);
  await expect(page.locator('#task-settings-list img')).toHaveCount(0);
  expect(await page.evaluate(() => window.__owned)).toBeUndefined();
});

test('an emptied list saved while an account is bound comes back as the preset, under the guest key', async ({ page }) => {
  await clockAt(page, '2025-03-07T09:30:00Z');
  await seed(page.context(), record({ role: 'student', username: 'alice' }));
  await page.goto('/dashboard.html');
  await openSettings(page);
  for (let i = 0; i < 4; i++) await rows(page).first().getByRole('button', { name: '删除' }).click();
  await expect(rows(page)).toHaveCount(0);
  await page.getByRole('button', { name: '保存配置' }).click();

  // The save came before the repair: the user key holds the empty list.
  const userRecord = await stored(page, userKey('alice'));
  expect(userRecord.settings.tasks).toEqual([]);
  expect(userRecord.settings.account.username).toBe('alice');
  await expect(page.locator('#task-list > div')).toHaveCount(4);
  await expect(card(page, '课堂听讲/自习')).toHaveCount(1);
  expect(await page.evaluate(() => db.settings.account.username)).toBe('');

  // The next save goes to the guest key, with the preset back.
  await card(page, '课堂听讲/自习').getByRole('button', { name: '现在做' }).click();
  const guest = await stored(page, GUEST_KEY);
  expect(guest.settings.role).toBe('student');
  expect(guest.settings.tasks.map((t) => t.name)).toEqual(PRESET_NAMES.student);
  expect(guest.settings.account).toEqual({ username: '', passwordHash: '' });
  await expect(page.locator('#sync-status')).toHaveText('本地离线保存');
});

test('a stored role outside the table leaves the selector empty and saves an empty role', async ({ page }) => {
  await seed(page.context(), record({ role: 'pilot' }));
  await page.goto('/dashboard.html');
  await openSettings(page);
  expect(await page.locator('#cfg-role').evaluate((s) => s.selectedIndex)).toBe(-1);
  await page.getByRole('button', { name: '保存配置' }).click();
  expect((await stored(page)).settings.role).toBe('');
  await expect(page.locator('#role-badge')).toHaveText('社会人');
});

test('login needs a user name first, then a password; nothing is sent', async ({ page }) => {
  const requests = [];
  await page.route('**/api/**', (route) => { requests.push(route.request().url()); route.fulfill({ status: 200, body: '{}' }); });
  await page.goto('/dashboard.html');
  const dialogs = collectDialogs(page);
  await openSettings(page);
  const login = page.getByRole('button', { name: '绑定并云端同步' });
  const cases = [
    // [user name, password, alert]
    ['', '', '请输入通行证用户名'],
    ['   ', 'secret', '请输入通行证用户名'],
    ['alice', '', '请输入登录密码'],
    [' alice ', ' \u3000 ', '请输入登录密码'],
  ];
  for (const [user, password, alert] of cases) {
    await page.locator('#cfg-username').fill(user);
    await page.locator('#cfg-password').fill(password);
    await login.click();
    await expect.poll(() => dialogs.length).toBeGreaterThan(0);
    expect(dialogs.splice(0)).toEqual([alert]);
    // The fields keep what was typed.
    await expect(page.locator('#cfg-username')).toHaveValue(user);
    await expect(page.locator('#cfg-password')).toHaveValue(password);
  }
  expect(requests).toEqual([]);
  expect(await stored(page)).toBeNull();
});

test('the general preset rows match the table', async ({ page }) => {
  await page.goto('/dashboard.html');
  await openSettings(page);
  const values = await rows(page).evaluateAll((rs) => rs.map((r) => {
    const [name, target, start, end, parallel] = r.querySelectorAll('input');
    return { name: name.value, targetHours: Number(target.value), startTime: start.value, endTime: end.value, isParallel: parallel.checked };
  }));
  expect(values).toEqual(GENERAL_TASKS.map(({ id, ...rest }) => rest));
});
