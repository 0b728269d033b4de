// Stored text full of markup and script shows literally wherever it appears:
// the account name in the settings, the review notes, a task name in the
// deadline prompt, the review and the editor. Nothing from the record may
// become an element or run.
const { test, expect } = require('./fixtures');
const { record, state, task, seed, clockAt, collectErrors } = require('./seed');

const HOSTILE = '<img src=x onerror="window.__owned=1"><script>window.__owned=2</script><b>粗</b> & "引号" \'x\'';

// Elements that only injected markup could create anywhere in the document.
const injected = (page) => page.evaluate(() => ({
  owned: window.__owned,
  imgs: document.querySelectorAll('img').length,
  bold: document.querySelectorAll('b').length,
  inlineScripts: [...document.scripts].filter((s) => !s.src).length,
}));

test.beforeEach(async ({ page }) => {
  await clockAt(page, '2025-03-09T10:30:00+08:00');
});

test.use({ timezoneId: 'Asia/Shanghai' });

test('an account name shows as text in the settings\' account status', async ({ page }) => {
  const errors = collectErrors(page);
  const before = { owned: undefined, imgs: 0, bold: 0 };
  // A record saved while bound (the user key) and also under the guest key,
  // which is the one read at start-up.
  await seed(page.context(), record({ username: HOSTILE }));
  await page.goto('/dashboard.html');
  await page.getByRole('button', { name: '设置' }).click();
  await expect(page.locator('#account-status')).toHaveText('已绑定账号: ' + HOSTILE);
  await expect(page.locator('#cfg-username')).toHaveValue(HOSTILE);
  expect(await injected(page)).toMatchObject(before);
  expect(errors).toEqual([]);
});

test('review notes show as the field\'s value, today and on an earlier day', async ({ page }) => {
  const errors = collectErrors(page);
  await seed(page.context(), record({ history: {
    '2025-03-08': { notes: HOSTILE + ' 昨天', tasks: { focus_work: state({ completed: true, elapsedSeconds: 600 }) } },
    '2025-03-09': { notes: HOSTILE, tasks: {} },
  } }));
  await page.goto('/dashboard.html');
  await page.getByRole('button', { name: '检视' }).click();
  await expect(page.locator('#review-notes-input')).toHaveValue(HOSTILE);
  await page.evaluate(() => UI.openReview('2025-03-08'));
  await expect(page.locator('#review-notes-input')).toHaveValue(HOSTILE + ' 昨天');
  expect(await injected(page)).toMatchObject({ owned: undefined, imgs: 0, bold: 0 });
  expect(errors).toEqual([]);
});

test('a task name shows literally in the deadline prompt, the review and the editor', async ({ page }) => {
  const errors = collectErrors(page);
  await seed(page.context(), record({
    tasks: [task('x', HOSTILE, 1, '09:00', '10:00')],
    history: { '2025-03-09': { notes: '', tasks: { x: state({ status: 'running', elapsedSeconds: 1200 }) } } },
  }));
  await page.goto('/dashboard.html');
  // Found running past its end: the prompt names it.
  await expect(page.locator('#deadline-modal')).toBeVisible();
  await expect(page.locator('#deadline-msg')).toContainText('任务【' + HOSTILE + '】');
  await page.getByRole('button', { name: '结束任务' }).click();

  await page.getByRole('button', { name: '检视' }).click();
  await expect(page.locator('#review-content')).toContainText(HOSTILE);
  await page.evaluate(() => UI.closeReview());

  await page.getByRole('button', { name: '设置' }).click();
  await expect(page.locator('#task-settings-list input[type=text]').first()).toHaveValue(HOSTILE);
  expect(await injected(page)).toMatchObject({ owned: undefined, imgs: 0, bold: 0 });
  expect(errors).toEqual([]);
});
