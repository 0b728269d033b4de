// The account service as the page sees it: login from the settings dialog,
// the pull that may follow, and the sync button. The service is played by
// page.route; the last tests use the real server with no service behind it.
const { test, expect } = require('./fixtures');
const {
  GUEST_KEY, userKey, task, state, record, seed, clockAt, stored, collectDialogs, card, fakeService,
} = require('./seed');

const TODAY = '2025-03-07';
const PASSWORD = 's3cret-Pa55';

async function login(page, user, password) {
  await page.getByRole('button', { name: '设置' }).click();
  await page.locator('#cfg-username').fill(user);
  await page.locator('#cfg-password').fill(password);
  await page.getByRole('button', { name: '绑定并云端同步' }).click();
}

async function noPasswordStored(page) {
  const values = await page.evaluate(() => Object.keys(localStorage).map((k) => localStorage.getItem(k)));
  for (const v of values) expect(v).not.toContain(PASSWORD);
}

const PULLED = {
  settings: {
    role: 'student',
    tasks: [task('remote', '远端任务', 2, '09:00', '11:00')],
    account: { username: 'bob', passwordHash: '' },
  },
  history: { '2025-03-06': { notes: '远端备注', tasks: { remote: state({ completed: true, status: 'completed' }) } } },
};

test.beforeEach(async ({ page }) => { await clockAt(page, `${TODAY}T10:00:00Z`); });

test('a login whose pull brings a copy replaces the record, saved under the pulled account', async ({ page }) => {
  await seed(page.context(), record({ history: { [TODAY]: { notes: '本地', tasks: {} } } }));
  const seen = await fakeService(page, {
    'POST /api/auth/login': { status: 200, body: {} },
    'GET /api/data': { status: 200, body: PULLED },
  });
  await page.goto('/dashboard.html');
  const dialogs = collectDialogs(page);
  await login(page, '  alice ', ` ${PASSWORD}\t`);
  await expect.poll(() => dialogs).toEqual(['账号【alice】绑定成功，并已同步云端数据！']);

  expect(seen.map((r) => `${r.method} ${r.path}`)).toEqual(['POST /api/auth/login', 'GET /api/data']);
  expect(seen[0].body).toBe(JSON.stringify({ username: 'alice', password: PASSWORD }));
  expect(seen[0].headers).toMatchObject({ accept: 'application/json', 'content-type': 'application/json' });
  expect(seen[1].headers.accept).toBe('application/json');
  expect(seen[1].body).toBeNull();

  const saved = await stored(page, userKey('bob'));
  expect(saved.settings).toEqual(PULLED.settings);
  expect(saved.history['2025-03-06']).toEqual(PULLED.history['2025-03-06']);
  expect(saved.history[TODAY]).toEqual({ notes: '', tasks: { remote: state() } });
  expect(await stored(page, userKey('alice'))).toBeNull();
  await noPasswordStored(page);

  // The panel and the reopened dialog show the pulled copy.
  await expect(page.locator('#task-list > div')).toHaveCount(1);
  await expect(card(page, '远端任务')).toHaveCount(1);
  await expect(page.locator('#role-badge')).toHaveText('学生');
  await expect(page.locator('#sync-status')).toHaveText('已云端同步');
  await expect(page.locator('#settings-modal')).not.toHaveClass(/\bhidden\b/);
  await expect(page.locator('#cfg-username')).toHaveValue('bob');
  await expect(page.locator('#cfg-password')).toHaveValue('');
  await expect(page.locator('#account-status')).toHaveText('已绑定账号: bob');
  expect(await page.locator('#account-status').getAttribute('class')).toBe('text-[10px] text-emerald-400');
  await expect(page.locator('#task-settings-list > div')).toHaveCount(1);
});

test('a login whose pull fails keeps the record, saved under the login name', async ({ page }) => {
  const seen = await fakeService(page, {
    'POST /api/auth/login': { status: 200, body: {} },
    'GET /api/data': { status: 500, body: { error: 'down' } },
  });
  await page.goto('/dashboard.html');
  const dialogs = collectDialogs(page);
  await login(page, 'alice', PASSWORD);
  await expect.poll(() => dialogs).toEqual(['账号【alice】绑定成功，并已同步云端数据！']);
  expect(seen.map((r) => r.path)).toEqual(['/api/auth/login', '/api/data']);
  const saved = await stored(page, userKey('alice'));
  expect(saved.settings.account).toEqual({ username: 'alice', passwordHash: '' });
  expect(saved.settings.tasks.map((t) => t.id)).toEqual(['focus_work', 'reading', 'exercise', 'review']);
  expect(await stored(page, GUEST_KEY)).toBeNull();
  await expect(page.locator('#sync-status')).toHaveText('已云端同步');
  await expect(page.locator('#account-status')).toHaveText('已绑定账号: alice');
  await noPasswordStored(page);
});

const rejected = [
  // [status, body, alert]
  [401, { error: '密码错误' }, '登录失败: 密码错误'],
  [401, '', '登录失败: 认证失败'],
  [401, { error: '' }, '登录失败: 认证失败'],
  [201, {}, '登录失败: 认证失败'],
];
for (const [status, body, alert] of rejected) {
  test(`a login answered ${status} ${JSON.stringify(body)} fails with "${alert}"`, async ({ page }) => {
    const seen = await fakeService(page, { 'POST /api/auth/login': { status, body } });
    await page.goto('/dashboard.html');
    const dialogs = collectDialogs(page);
    await login(page, 'alice', PASSWORD);
    await expect.poll(() => dialogs).toEqual([alert]);
    expect(seen.map((r) => r.path)).toEqual(['/api/auth/login']);
    // The dialog is filled again: still unbound, password emptied.
    await expect(page.locator('#cfg-password')).toHaveValue('');
    await expect(page.locator('#cfg-username')).toHaveValue('');
    await expect(page.locator('#account-status')).toHaveText('未登录');
    expect(await stored(page)).toBeNull();
  });
}

test('sync in guest state shows the offline alert and sends nothing', async ({ page }) => {
  const seen = await fakeService(page, {});
  await page.goto('/dashboard.html');
  const dialogs = collectDialogs(page);
  await page.getByRole('button', { name: '同步' }).click();
  await expect.poll(() => dialogs).toEqual(['当前为本地离线模式。请在"设置"中绑定云端账号以实现多端同步。']);
  expect(seen).toEqual([]);
});

test('sync with a bound name but no valid login: the not-connected alert, no push', async ({ page }) => {
  await seed(page.context(), record({ username: 'alice' }));
  const seen = await fakeService(page, { 'GET /api/auth/status': { status: 200, body: { authenticated: false } } });
  await page.goto('/dashboard.html');
  const dialogs = collectDialogs(page);
  await page.getByRole('button', { name: '同步' }).click();
  await expect.poll(() => dialogs).toEqual(['云端未连接。请在设置中输入账号密码并绑定。']);
  expect(seen.map((r) => `${r.method} ${r.path}`)).toEqual(['GET /api/auth/status']);
});

const pushes = [
  // [push answer, alerts, status line]
  [{ ok: true }, ['云端数据同步成功！'], '已云端同步'],
  [{}, [], '已云端连接'],
  ['not json', [], '已云端连接'],
];
for (const [answer, alerts, line] of pushes) {
  test(`sync whose push is answered ${JSON.stringify(answer)}`, async ({ page }) => {
    await seed(page.context(), record({ username: 'alice', history: { [TODAY]: { notes: 'n', tasks: {} } } }));
    const seen = await fakeService(page, {
      'GET /api/auth/status': { status: 200, body: { authenticated: true, username: 'alice' } },
      'POST /api/sync': { status: 200, body: answer },
    });
    await page.goto('/dashboard.html');
    const dialogs = collectDialogs(page);
    await page.getByRole('button', { name: '同步' }).click();
    await expect.poll(() => seen.length).toBe(2);
    await expect(page.locator('#sync-status')).toHaveText(line);
    await page.waitForTimeout(100);
    expect(dialogs).toEqual(alerts);

    const push = seen[1];
    expect(`${push.method} ${push.path}`).toBe('POST /api/sync');
    expect(push.headers).toMatchObject({ accept: 'application/json', 'content-type': 'application/json' });
    const body = JSON.parse(push.body);
    expect(Object.keys(body)).toEqual(['settings', 'history']);
    expect(push.body).toBe(JSON.stringify(await page.evaluate(() => ({ settings: db.settings, history: db.history }))));
    expect(body.settings.account).toEqual({ username: 'alice', passwordHash: '' });
  });
}

test('an authentication check that reports another name rebinds before the push', async ({ page }) => {
  await seed(page.context(), record({ username: 'alice' }));
  const seen = await fakeService(page, {
    'GET /api/auth/status': { status: 200, body: { authenticated: true, username: 'carol' } },
    'POST /api/sync': { status: 200, body: { ok: true } },
  });
  await page.goto('/dashboard.html');
  const dialogs = collectDialogs(page);
  await page.getByRole('button', { name: '同步' }).click();
  await expect.poll(() => dialogs).toEqual(['云端数据同步成功！']);
  expect(JSON.parse(seen[1].body).settings.account.username).toBe('carol');
  await card(page, '深度工作').getByRole('button', { name: '现在做' }).click();
  expect((await stored(page, userKey('carol'))).history[TODAY].tasks.focus_work.status).toBe('running');
});

test.describe('with no service behind the page server', () => {
  test('login fails with the generic error', async ({ page }) => {
    const statuses = [];
    page.on('response', (r) => { if (r.url().includes('/api/')) statuses.push(r.status()); });
    await page.goto('/dashboard.html');
    const dialogs = collectDialogs(page);
    await login(page, 'alice', PASSWORD);
    await expect.poll(() => dialogs).toEqual(['登录失败: 认证失败']);
    expect(statuses).toEqual([500]);
    await expect(page.locator('#account-status')).toHaveText('未登录');
  });

  test('a bound sync reports that the cloud is not connected', async ({ page }) => {
    await seed(page.context(), record({ username: 'alice' }));
    const statuses = [];
    page.on('response', (r) => { if (r.url().includes('/api/')) statuses.push(r.status()); });
    await page.goto('/dashboard.html');
    const dialogs = collectDialogs(page);
    await page.getByRole('button', { name: '同步' }).click();
    await expect.poll(() => dialogs).toEqual(['云端未连接。请在设置中输入账号密码并绑定。']);
    expect(statuses).toEqual([500]);
  });
});
