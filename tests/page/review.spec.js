// The review dialog: today's and earlier days' time bills, stepping between
// days in several zones, and notes saved on every keystroke.
const { test, expect } = require('./fixtures');
const { GUEST_KEY, task, state, record, seed, clockAt, stored } = require('./seed');

const ui = (page) => ({
  modal: page.locator('#review-modal'),
  label: page.locator('#review-date-label'),
  sub: page.locator('#review-date-sub'),
  notesLabel: page.locator('#review-notes-label'),
  notes: page.locator('#review-notes-input'),
  todayBtn: page.locator('#review-today-btn'),
  content: page.locator('#review-content'),
  rows: page.locator('#review-content > div'),
  prev: page.getByRole('button', { name: '<', exact: true }),
  next: page.getByRole('button', { name: '>', exact: true }),
});

async function rowTexts(page) {
  return page.locator('#review-content > div').evaluateAll((rows) => rows.map((r) => ({
    name: r.querySelector('.font-semibold').textContent,
    state: r.querySelector('.ml-2').textContent,
    figure: r.querySelector('.font-mono').textContent,
    width: r.querySelector('.bg-emerald-500').style.width,
  })));
}

test('today: labels, shares of the configured tasks, notes saved per keystroke', async ({ page }) => {
  await clockAt(page, '2025-03-07T12:00:00Z');
  await seed(page.context(), record({ history: { '2025-03-07': { notes: '早上好', tasks: {
    focus_work: state({ elapsedSeconds: 5400, status: 'paused' }),
    reading: state({ elapsedSeconds: 90, status: 'running' }),
    exercise: state({ elapsedSeconds: 54, completed: true, status: 'completed' }),
    removed: state({ elapsedSeconds: 100000 }),
  } } } }));
  await page.goto('/dashboard.html');
  await page.getByRole('button', { name: '检视' }).click();
  const r = ui(page);
  await expect(r.modal).not.toHaveClass(/\bhidden\b/);
  await expect(r.label).toHaveText('2025-03-07');
  await expect(r.sub).toHaveText('今天');
  await expect(r.notesLabel).toHaveText('今日复盘与心得备注');
  await expect(r.todayBtn).toHaveCSS('display', 'none');
  await expect(r.notes).toHaveValue('早上好');
  await expect(r.notes).toBeEditable();
  await expect(r.notes).not.toHaveClass(/opacity-60/);
  // Total 5544 s; the removed task is neither shown nor counted.
  expect(await rowTexts(page)).toEqual([
    { name: '深度工作', state: '(paused)', figure: '1.50 小时 (97%)', width: '97%' },
    { name: '阅读学习', state: '(running)', figure: '0.03 小时 (2%)', width: '2%' },
    { name: '身体锻炼', state: '(已完成)', figure: '0.01 小时 (1%)', width: '1%' },
    { name: '复盘总结', state: '(idle)', figure: '0.00 小时 (0%)', width: '0%' },
  ]);

  // ">" never goes past today.
  await r.next.click();
  await expect(r.label).toHaveText('2025-03-07');

  await r.notes.fill('');
  await r.notes.pressSequentially('ab');
  expect((await stored(page)).history['2025-03-07'].notes).toBe('ab');
  await page.keyboard.type(' c ');
  expect((await stored(page)).history['2025-03-07'].notes).toBe('ab c ');
  await expect(page.locator('#sync-status')).toHaveText('本地离线保存');

  await page.getByRole('button', { name: '完成并关闭' }).click();
  await expect(r.modal).toHaveClass(/\bhidden\b/);
  await page.getByRole('button', { name: '检视' }).click();
  await expect(r.notes).toHaveValue('ab c ');
  await page.getByRole('button', { name: '✕' }).click();
  await expect(r.modal).toHaveClass(/\bhidden\b/);
});

test('earlier days: with data, with an empty task map, without a record', async ({ page }) => {
  await clockAt(page, '2025-03-07T12:00:00Z');
  await seed(page.context(), record({
    tasks: [task('a', '甲', 1, '09:00', '10:00'), task('b', '乙', 1, '10:00', '11:00'), task('c', '丙', 1, '11:00', '12:00')],
    history: {
      '2025-03-06': { notes: '昨天的备注', tasks: {
        a: state({ elapsedSeconds: 600 }), b: state({ elapsedSeconds: 600 }), c: state({ elapsedSeconds: 600 }),
      } },
      '2025-03-05': { notes: '', tasks: {} },
    },
  }));
  await page.goto('/dashboard.html');
  await page.getByRole('button', { name: '检视' }).click();
  const r = ui(page);

  await r.prev.click();
  await expect(r.label).toHaveText('2025-03-06');
  await expect(r.sub).toHaveText('已有记录');
  await expect(r.notesLabel).toHaveText('2025-03-06 复盘备注');
  await expect(r.notes).toHaveValue('昨天的备注');
  await expect(r.notes).not.toBeEditable();
  await expect(r.notes).toHaveClass(/\bopacity-60\b/);
  await expect(r.todayBtn).toHaveCSS('display', 'block');
  // Three equal shares are rounded each on its own.
  expect((await rowTexts(page)).map((x) => x.figure)).toEqual(Array(3).fill('0.17 小时 (33%)'));

  await r.prev.click();
  await expect(r.label).toHaveText('2025-03-05');
  await expect(r.sub).toHaveText('已有记录');
  expect(await rowTexts(page)).toEqual(['甲', '乙', '丙'].map((name) =>
    ({ name, state: '(idle)', figure: '0.00 小时 (0%)', width: '0%' })));

  await r.prev.click();
  await expect(r.label).toHaveText('2025-03-04');
  await expect(r.sub).toHaveText('暂无记录');
  await expect(r.content).toHaveText('当天暂无时间记录');
  await expect(r.notes).toHaveValue('');
  await expect(r.notes).not.toBeEditable();
  // Reading a day writes nothing: storage still holds the seeded record.
  expect(Object.keys((await stored(page)).history).sort()).toEqual(['2025-03-05', '2025-03-06']);

  await page.getByRole('button', { name: '回到今天' }).click();
  await expect(r.label).toHaveText('2025-03-07');
  await expect(r.notes).toBeEditable();
  await expect(r.notes).not.toHaveClass(/opacity-60/);
  await expect(r.todayBtn).toHaveCSS('display', 'none');
});

const stepCases = [
  // [zone, now, start key, clicks, expected keys after each click]
  ['UTC', '2024-03-02T12:00:00Z', '2024-03-01', '<>>', ['2024-02-29', '2024-03-01', '2024-03-02']],
  // At 07:30 in Shanghai the local date is already the new year's.
  ['Asia/Shanghai', '2025-01-01T07:30:00+08:00', '2024-12-31', '<>>', ['2024-12-30', '2024-12-31', '2025-01-01']],
  ['Asia/Shanghai', '2025-01-02T12:00:00+08:00', '2025-01-01', '<<>', ['2024-12-31', '2024-12-30', '2024-12-31']],
  // Across the 2024 clock changes of New York.
  ['America/New_York', '2024-03-12T12:00:00-04:00', '2024-03-12', '<<>>', ['2024-03-11', '2024-03-10', '2024-03-11', '2024-03-12']],
  ['America/New_York', '2024-03-10T20:30:00-04:00', '2024-03-10', '<>><', ['2024-03-09', '2024-03-10', '2024-03-10', '2024-03-09']],
  ['America/New_York', '2024-11-03T23:30:00-05:00', '2024-11-03', '<<>>', ['2024-11-02', '2024-11-01', '2024-11-02', '2024-11-03']],
  ['America/New_York', '2024-11-05T12:00:00-05:00', '2024-11-05', '<<<>', ['2024-11-04', '2024-11-03', '2024-11-02', '2024-11-03']],
  ['America/New_York', '2024-11-04T12:00:00-05:00', '2024-11-04', '<<>>', ['2024-11-03', '2024-11-02', '2024-11-03', '2024-11-04']],
];
for (const [zone, now, start, clicks, keys] of stepCases) {
  test.describe(`stepping days in ${zone}`, () => {
    test.use({ timezoneId: zone });
    test(`from ${start} at ${now}: ${clicks}`, async ({ page }) => {
      await clockAt(page, now);
      await page.goto('/dashboard.html');
      await page.getByRole('button', { name: '检视' }).click();
      const r = ui(page);
      // Today's key is the local date; walk to the start key first.
      let shown = await r.label.textContent();
      while (shown > start) { await r.prev.click(); shown = await r.label.textContent(); }
      expect(shown).toBe(start);
      for (let i = 0; i < clicks.length; i++) {
        await (clicks[i] === '<' ? r.prev : r.next).click();
        await expect(r.label).toHaveText(keys[i]);
      }
    });
  });
}

test('a task name full of markup is shown literally in the bill', async ({ page }) => {
  const name = '<script>window.__owned=1</script><i>斜体</i>';
  await clockAt(page, '2025-03-07T12:00:00Z');
  await seed(page.context(), record({ tasks: [task('x', name, 1, '09:00', '10:00')] }));
  await page.goto('/dashboard.html');
  await page.getByRole('button', { name: '检视' }).click();
  await expect(page.locator('#review-content .font-semibold')).toHaveText(name);
  await expect(page.locator('#review-content i, #review-content script')).toHaveCount(0);
});

test('notes typed into a dialog left open across the day change go to the day it shows', async ({ page }) => {
  await clockAt(page, '2025-03-07T23:59:58Z');
  await page.goto('/dashboard.html');
  await page.getByRole('button', { name: '检视' }).click();
  await page.clock.fastForward(5000);
  await page.locator('#review-notes-input').pressSequentially('晚');
  const history = (await stored(page, GUEST_KEY)).history;
  expect(history['2025-03-07'].notes).toBe('晚');
  expect(history['2025-03-08'].notes).toBe('');
});
