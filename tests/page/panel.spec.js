// The task panel: what a render shows, the card controls, and that cards keep
// their identity between renders.
const { test, expect } = require('./fixtures');
const {
  GUEST_KEY, GENERAL_TASKS, QUOTES, task, state, record, seed, clockAt, stored, loaded,
  collectDialogs, collectErrors, card,
} = require('./seed');

const badgeTexts = (c) => c.locator('span[class*="badge-"]').allTextContents();

test.describe('panel in Asia/Shanghai', () => {
  test.use({ timezoneId: 'Asia/Shanghai' });

  test('first render shows date, role, quote, four idle cards and the count', async ({ page }) => {
    await clockAt(page, '2025-03-09T10:00:00+08:00');
    const errors = collectErrors(page);
    await page.goto('/dashboard.html');
    await expect(page.locator('#date-str')).toHaveText('2025年3月9日星期日');
    await expect(page.locator('#role-badge')).toHaveText('社会人');
    // 9 March 2025 is day 68 of the year.
    await expect(page.locator('#quote-text')).toHaveText(QUOTES[68 % 4]);
    await expect(page.locator('#task-list > div')).toHaveCount(4);
    await expect(page.locator('#progress-text')).toHaveText('已完成 0 / 4');

    const first = card(page, '深度工作');
    await expect(first).toHaveClass('task-card task-card-active active-task-card');
    await expect(first.locator('div.text-\\[10px\\]')).toHaveText('09:00 - 11:00 | 目标: 2小时');
    await expect(first.locator('.font-mono')).toHaveText('0m 0s');
    expect(await badgeTexts(first)).toEqual(['当前进行']);
    await expect(first.getByRole('button')).toHaveText(['现在做', '重置']);
    expect(await badgeTexts(card(page, '身体锻炼'))).toEqual(['并行', '未开始']);
    await expect(card(page, '身体锻炼')).toHaveClass('task-card task-card-default');
    await expect(card(page, '复盘总结').locator('div.text-\\[10px\\]')).toHaveText('21:00 - 21:30 | 目标: 0.5小时');
    // Viewing writes nothing.
    expect(await stored(page)).toBeNull();
    expect(errors).toEqual([]);
  });

  test('start, count, pause, resume, reset', async ({ page }) => {
    await clockAt(page, '2025-03-09T09:30:00+08:00');
    await page.goto('/dashboard.html');
    const c = card(page, '深度工作');
    await c.getByRole('button', { name: '现在做' }).click();
    await expect(c.getByRole('button', { name: '暂停记录' })).toHaveClass('btn-pause');
    await page.clock.runFor(3000);
    await expect(c.locator('.font-mono')).toHaveText('0m 3s');
    // Saved: the whole record when the task started, the seconds since beside it.
    expect((await stored(page)).history['2025-03-09'].tasks.focus_work)
      .toEqual(state({ status: 'running', elapsedSeconds: 0 }));
    expect((await loaded(page)).history['2025-03-09'].tasks.focus_work)
      .toEqual(state({ status: 'running', elapsedSeconds: 3 }));
    await expect(page.locator('#sync-status')).toHaveText('本地离线保存');

    await c.getByRole('button', { name: '暂停记录' }).click();
    await page.clock.runFor(5000);
    await expect(c.locator('.font-mono')).toHaveText('0m 3s');
    await expect(c.getByRole('button', { name: '恢复' })).toHaveClass('btn-start');
    await c.getByRole('button', { name: '恢复' }).click();
    await page.clock.runFor(62000);
    await expect(c.locator('.font-mono')).toHaveText('1m 5s');

    await c.getByRole('button', { name: '重置' }).click();
    await expect(c.locator('.font-mono')).toHaveText('0m 0s');
    await expect(c.getByRole('button', { name: '现在做' })).toBeVisible();
    expect((await stored(page)).history['2025-03-09'].tasks.focus_work).toEqual(state());
  });

  test('a second serial task is refused while one runs; parallel tasks run beside it', async ({ page }) => {
    await clockAt(page, '2025-03-09T09:30:00+08:00');
    await page.goto('/dashboard.html');
    const dialogs = collectDialogs(page);
    await card(page, '深度工作').getByRole('button', { name: '现在做' }).click();
    await card(page, '阅读学习').getByRole('button', { name: '现在做' }).click();
    await expect.poll(() => dialogs).toEqual(['【深度工作】正在进行中！请先暂停当前串行任务，才能执行新的串行任务。']);
    await expect(card(page, '阅读学习').getByRole('button', { name: '现在做' })).toBeVisible();

    await card(page, '身体锻炼').getByRole('button', { name: '现在做' }).click();
    await page.clock.runFor(2000);
    await expect(card(page, '深度工作').locator('.font-mono')).toHaveText('0m 2s');
    await expect(card(page, '身体锻炼').locator('.font-mono')).toHaveText('0m 2s');
    // A running task shows the active style even before its window opens.
    await expect(card(page, '身体锻炼')).toHaveClass('task-card task-card-active active-task-card');
    expect(await badgeTexts(card(page, '身体锻炼'))).toEqual(['并行', '未开始']);

    await card(page, '深度工作').getByRole('button', { name: '暂停记录' }).click();
    await card(page, '阅读学习').getByRole('button', { name: '现在做' }).click();
    await expect(card(page, '阅读学习').getByRole('button', { name: '暂停记录' })).toBeVisible();
    expect(dialogs).toHaveLength(1);
  });

  test('ticking off and unticking a card', async ({ page }) => {
    await clockAt(page, '2025-03-09T10:00:00+08:00');
    await seed(page.context(), record({ history: {
      '2025-03-08': { notes: '', tasks: { focus_work: state({ completed: true, status: 'completed' }) } },
      '2025-03-09': { notes: '', tasks: { focus_work: state({ elapsedSeconds: 65 }) } },
    } }));
    await page.goto('/dashboard.html');
    const c = card(page, '深度工作');
    expect(await badgeTexts(c)).toEqual(['🔥 1天', '当前进行']);

    await c.getByRole('checkbox').check();
    await expect(c).toHaveClass('task-card task-card-completed');
    await expect(c.locator('.text-sm')).toHaveClass('text-sm font-medium line-through opacity-75');
    expect(await badgeTexts(c)).toEqual(['🔥 2天']);
    await expect(page.locator('#progress-text')).toHaveText('已完成 1 / 4');
    await expect(c.getByRole('button')).toHaveText(['现在做', '重置']);
    expect((await stored(page)).history['2025-03-09'].tasks.focus_work)
      .toEqual(state({ completed: true, status: 'completed', elapsedSeconds: 65 }));

    await c.getByRole('checkbox').uncheck();
    await expect(c).toHaveClass('task-card task-card-active active-task-card');
    await expect(c.locator('.text-sm')).toHaveClass('text-sm font-medium');
    expect(await badgeTexts(c)).toEqual(['🔥 1天', '当前进行']);
    await expect(c.locator('.font-mono')).toHaveText('1m 5s');
    await expect(page.locator('#progress-text')).toHaveText('已完成 0 / 4');
    expect((await stored(page)).history['2025-03-09'].tasks.focus_work)
      .toEqual(state({ elapsedSeconds: 65 }));
  });

  test('badges and card styles follow the clock across the slot boundaries', async ({ page }) => {
    // A running parallel task keeps the panel rendering every second.
    await clockAt(page, '2025-03-09T08:59:58+08:00');
    await page.goto('/dashboard.html');
    await card(page, '身体锻炼').getByRole('button', { name: '现在做' }).click();
    const c = card(page, '深度工作');
    const steps = [
      // [ms to run (negative: jump ahead), status badge, card style]
      [0, '未开始', 'task-card task-card-default'],
      [1000, '未开始', 'task-card task-card-default'], // 08:59:59
      [1000, '当前进行', 'task-card task-card-active active-task-card'], // 09:00:00
      [-(2 * 3600 * 1000 - 1000), '当前进行', 'task-card task-card-active active-task-card'], // 10:59:59
      [1000, '当前进行', 'task-card task-card-active active-task-card'], // 11:00:00, end included
      [1000, '已超期', 'task-card task-card-default'], // 11:00:01
    ];
    for (const [ms, badge, cls] of steps) {
      if (ms > 0) await page.clock.runFor(ms);
      if (ms < 0) await page.clock.fastForward(-ms);
      expect(await badgeTexts(c)).toEqual([badge]);
      await expect(c).toHaveClass(cls);
    }
  });

  test('elapsed text, target and progress bar', async ({ page }) => {
    await clockAt(page, '2025-03-09T10:00:00+08:00');
    const tasks = [
      task('a', '零目标', 0, '09:00', '10:00'),
      task('b', '一点五', 1.5, '10:00', '11:00'),
      task('c', '半数', 1, '', '12:00'),
      task('d', '十小时', 10, '12:00', ''),
      task('e', '负目标', -1, '13:00', '14:00'),
    ];
    await seed(page.context(), record({ tasks, history: { '2025-03-09': { notes: '', tasks: {
      a: state({ elapsedSeconds: 3725 }),
      b: state({ elapsedSeconds: 65 }),
      c: state({ elapsedSeconds: 18 }),
      d: state({ elapsedSeconds: 36000 }),
      e: state({ elapsedSeconds: 100 }),
      gone: state({ completed: true }),
    } } } }));
    await page.goto('/dashboard.html');
    const cases = [
      // [name, elapsed, detail, bar width]
      ['零目标', '1h 2m 5s', '09:00 - 10:00 | 目标: 0小时', '100%'],
      ['一点五', '1m 5s', '10:00 - 11:00 | 目标: 1.5小时', '1%'],
      ['半数', '0m 18s', ' | 目标: 1小时', '1%'], // 0.5 % rounds up
      ['十小时', '10h 0m 0s', ' | 目标: 10小时', '100%'],
      ['负目标', '1m 40s', '13:00 - 14:00 | 目标: -1小时', '0%'],
    ];
    for (const [name, elapsed, detail, width] of cases) {
      const c = card(page, name);
      await expect(c.locator('.font-mono')).toHaveText(elapsed);
      await expect(c.locator('div.text-\\[10px\\]')).toHaveText(detail);
      expect(await c.locator('.bg-indigo-500').evaluate((el) => el.style.width)).toBe(width);
    }
    // No end time: expired at every second after midnight.
    expect(await badgeTexts(card(page, '十小时'))).toEqual(['已超期']);
    // Entries of tasks no longer configured are not counted.
    await expect(page.locator('#progress-text')).toHaveText('已完成 0 / 5');
  });

  test('a task name full of markup is shown literally', async ({ page }) => {
    const name = '<img src=x onerror="window.__owned=1"><b>粗体</b> & "引号"';
    await clockAt(page, '2025-03-09T10:00:00+08:00');
    await seed(page.context(), record({ tasks: [task('x', name, 1, '09:00', '11:00')] }));
    await page.goto('/dashboard.html');
    await expect(page.locator('#task-list .text-sm')).toHaveText(name + ' 当前进行');
    await expect(page.locator('#task-list img, #task-list b')).toHaveCount(0);
    expect(await page.evaluate(() => window.__owned)).toBeUndefined();
  });

  test('a right-to-left name with an unclosed override mark cannot reorder what follows it', async ({ page }) => {
    const name = '\u202Eقراءة الكتب';
    await clockAt(page, '2025-03-09T10:00:00+08:00');
    await seed(page.context(), record({
      tasks: [task('rtl', name, 1, '09:00', '11:00', true)],
      history: { '2025-03-08': { notes: '', tasks: { rtl: state({ completed: true, status: 'completed' }) } } },
    }));
    await page.goto('/dashboard.html');
    const line = page.locator('#task-list .text-sm');
    await expect(line).toHaveText(name + ' 并行 🔥 1天 当前进行');
    // Left to right on screen: the name, then the badges in their order.
    const lefts = await line.evaluate((el) => [el.querySelector('bdi'), ...el.querySelectorAll('span')]
      .map((e) => [e.getBoundingClientRect().left, e.getBoundingClientRect().right]));
    for (let i = 1; i < lefts.length; i++) expect(lefts[i][0]).toBeGreaterThanOrEqual(lefts[i - 1][1] - 0.5);
    // The deadline prompt's text after the name stays after it.
    await page.evaluate((n) => UI.showDeadlineModal('rtl', n), name);
    const [nameRight, afterLeft] = await page.locator('#deadline-msg').evaluate((p) => {
      const range = document.createRange();
      range.selectNodeContents(p.lastChild);
      return [p.querySelector('bdi').getBoundingClientRect().right, range.getClientRects()[0].left];
    });
    expect(afterLeft).toBeGreaterThanOrEqual(nameRight - 0.5);
  });

  test('a task left running resumes counting after a load', async ({ page }) => {
    await clockAt(page, '2025-03-09T10:00:00+08:00');
    await seed(page.context(), record({ history: { '2025-03-09': { notes: '', tasks: {
      focus_work: state({ status: 'running', elapsedSeconds: 10 }),
    } } } }));
    await page.goto('/dashboard.html');
    const c = card(page, '深度工作');
    await expect(c.getByRole('button', { name: '暂停记录' })).toBeVisible();
    await page.clock.runFor(2000);
    await expect(c.locator('.font-mono')).toHaveText('0m 12s');
  });

  test('a steady tick touches only the running card\'s elapsed text', async ({ page }) => {
    await clockAt(page, '2025-03-09T09:30:00+08:00');
    await page.goto('/dashboard.html');
    await card(page, '深度工作').getByRole('button', { name: '现在做' }).click();
    await page.evaluate(() => {
      window.__mutations = [];
      const observer = new MutationObserver((records) => {
        for (const r of records) {
          const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
          // The pulse steps its phase on the active card's own style.
          if (r.type === 'attributes' && r.attributeName === 'style' && el.classList.contains('active-task-card')) continue;
          window.__mutations.push(`${r.type}:${el.id || el.className}`);
        }
      });
      for (const id of ['task-list', 'date-str', 'role-badge', 'quote-text', 'progress-text']) {
        observer.observe(document.getElementById(id), { subtree: true, childList: true, attributes: true, characterData: true });
      }
      window.__observer = observer;
    });
    await page.clock.runFor(3000);
    await expect(card(page, '深度工作').locator('.font-mono')).toHaveText('0m 3s');
    const mutations = await page.evaluate(() => { window.__observer.takeRecords(); return window.__mutations; });
    expect(mutations).toEqual(Array(3).fill('childList:text-right text-xs font-mono text-indigo-300'));
  });

  test('entries of the task list that are not tasks are skipped', async ({ page }) => {
    const errors = collectErrors(page);
    await clockAt(page, '2025-03-09T10:00:00+08:00');
    const rec = record();
    rec.settings.tasks.splice(1, 0, null, 'x');
    await seed(page.context(), rec);
    await page.goto('/dashboard.html');
    await expect(page.locator('#task-list > div')).toHaveCount(4);
    await expect(page.locator('#progress-text')).toHaveText('已完成 0 / 4');
    await page.getByRole('button', { name: '检视' }).click();
    await expect(page.locator('#review-content > div')).toHaveCount(4);
    await page.getByRole('button', { name: '完成并关闭' }).click();
    await page.getByRole('button', { name: '设置' }).click();
    await expect(page.locator('#task-settings-list > div')).toHaveCount(4);
    // Rows stay bound to their positions in the stored list.
    await page.locator('#task-settings-list > div').nth(1).locator('input[type=text]').fill('阅读改名');
    await page.getByRole('button', { name: '保存配置' }).click();
    expect(await page.evaluate(() => db.settings.tasks[3].name)).toBe('阅读改名');
    expect(errors).toEqual([]);
  });

  test('the active card survives a tick and its pulse keeps running', async ({ page }) => {
    await clockAt(page, '2025-03-09T09:30:00+08:00');
    await page.goto('/dashboard.html');
    const c = card(page, '深度工作');
    await c.getByRole('button', { name: '现在做' }).click();
    await c.evaluate((el) => { el.__tag = 'same'; });
    // Ten steps a second over one two-second cycle: from the keyframes' rest
    // values to their peak and back.
    const glows = [];
    for (let i = 0; i < 20; i++) {
      await page.clock.runFor(100);
      glows.push(await c.evaluate((el) => getComputedStyle(el).boxShadow));
    }
    await expect(c.locator('.font-mono')).toHaveText('0m 2s');
    expect(glows).toContain('rgba(99, 102, 241, 0.2) 0px 0px 15px 0px');
    expect(glows).toContain('rgba(99, 102, 241, 0.4) 0px 0px 25px 0px');
    expect(new Set(glows).size).toBeGreaterThanOrEqual(10);
    expect(await c.evaluate((el) => el.__tag)).toBe('same');
    // The button itself is updated in place, and still pauses its own task.
    await c.getByRole('button', { name: '暂停记录' }).click();
    await expect(c.getByRole('button', { name: '恢复' })).toBeVisible();
    expect(await c.evaluate((el) => el.__tag)).toBe('same');
  });

  test('less motion: the active card keeps its border, tint and rest glow, and does not pulse', async ({ page }) => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await clockAt(page, '2025-03-09T09:30:00+08:00');
    await page.goto('/dashboard.html');
    const c = card(page, '深度工作');
    await c.getByRole('button', { name: '现在做' }).click();
    const look = () => c.evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.borderTopColor, s.boxShadow, s.backgroundColor, s.animationName].join(' / ');
    });
    const first = await look();
    expect(first).toBe('rgba(99, 102, 241, 0.5) / rgba(99, 102, 241, 0.2) 0px 0px 15px 0px / rgba(99, 102, 241, 0.08) / none');
    for (let i = 0; i < 5; i++) {
      await page.clock.runFor(300);
      expect(await look()).toBe(first);
    }
    // The desktop allowing motion again starts the pulse.
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    const glows = new Set();
    for (let i = 0; i < 10; i++) {
      await page.clock.runFor(100);
      glows.add(await c.evaluate((el) => getComputedStyle(el).boxShadow));
    }
    expect(glows.size).toBeGreaterThan(3);
  });
});

for (const [role, badge] of [['student', '学生'], ['pilot', '社会人'], ['', '社会人'], ['constructor', '社会人']]) {
  test(`role ${JSON.stringify(role)} shows the badge ${badge}`, async ({ page }) => {
    await seed(page.context(), record({ role }));
    await page.goto('/dashboard.html');
    await expect(page.locator('#role-badge')).toHaveText(badge);
  });
}

const quoteCases = [
  // [zone, instant, day number]
  ['UTC', '2024-01-01T12:00:00Z', 1],
  ['Asia/Shanghai', '2024-12-31T23:59:59+08:00', 366],
  ['UTC', '2025-12-31T00:00:00Z', 365],
  // First hour of a summer day in a zone with clock changes.
  ['America/New_York', '2024-07-01T00:30:00-04:00', 183],
];
for (const [zone, instant, day] of quoteCases) {
  test.describe(`quote of the day in ${zone}`, () => {
    test.use({ timezoneId: zone });
    test(`${instant} is day ${day}`, async ({ page }) => {
      await clockAt(page, instant);
      await page.goto('/dashboard.html');
      await expect(page.locator('#quote-text')).toHaveText(QUOTES[day % 4]);
    });
  });
}
