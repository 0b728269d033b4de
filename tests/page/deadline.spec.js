// The deadline prompt: raised by the tick and by a render, and both choices.
const { test, expect } = require('./fixtures');
const { GUEST_KEY, task, state, record, seed, clockAt, stored, collectErrors, card } = require('./seed');

const modal = (page) => page.locator('#deadline-modal');
const message = (name) => `任务【${name}】已到达设定的结束时间。请选择接下来的操作：`;

for (const [zone, offset] of [['UTC', 'Z'], ['America/New_York', '-05:00'], ['Asia/Shanghai', '+08:00']]) {
  test.describe(`a day's flow in ${zone}`, () => {
    test.use({ timezoneId: zone });

    test('the tick prompts at the end second; continue runs on, a reset prompts again', async ({ page }) => {
      const errors = collectErrors(page);
      await clockAt(page, `2025-03-07T10:59:57${offset}`);
      await page.goto('/dashboard.html');
      const c = card(page, '深度工作');
      await c.getByRole('button', { name: '现在做' }).click();
      await page.clock.runFor(2000); // 10:59:59 still counts
      await expect(c.locator('.font-mono')).toHaveText('0m 2s');
      await expect(modal(page)).toHaveClass(/\bhidden\b/);

      await page.clock.runFor(1000); // 11:00:00: paused, prompted, no second added
      await expect(modal(page)).not.toHaveClass(/\bhidden\b/);
      await expect(page.locator('#deadline-msg')).toHaveText(message('深度工作'));
      // That tick counted nothing, so it neither saves nor renders.
      expect(await page.evaluate(() => db.history['2025-03-07'].tasks.focus_work))
        .toEqual(state({ status: 'paused', elapsedSeconds: 2, promptedEnd: true }));
      expect(await page.evaluate(() => pendingPromptTaskId)).toBe('focus_work');

      await page.getByRole('button', { name: '继续计时' }).click();
      await expect(modal(page)).toHaveClass(/\bhidden\b/);
      expect(await page.evaluate(() => pendingPromptTaskId)).toBeNull();
      const today = '2025-03-07';
      expect((await stored(page)).history[today].tasks.focus_work)
        .toEqual(state({ status: 'running', elapsedSeconds: 2, promptedEnd: true }));
      await page.clock.runFor(5000);
      await expect(c.locator('.font-mono')).toHaveText('0m 7s');
      await expect(modal(page)).toHaveClass(/\bhidden\b/);
      expect(await badgesOf(c)).toEqual(['已超期']);

      // A reset clears the prompt flag: starting again past the end prompts at once.
      await c.getByRole('button', { name: '暂停记录' }).click();
      await c.getByRole('button', { name: '重置' }).click();
      await c.getByRole('button', { name: '现在做' }).click();
      await expect(modal(page)).not.toHaveClass(/\bhidden\b/);
      await expect(c.getByRole('button', { name: '恢复' })).toBeVisible();
      expect(errors).toEqual([]);
    });

    test('finishing the task marks it completed with status idle', async ({ page }) => {
      await clockAt(page, `2025-03-07T10:59:59${offset}`);
      await page.goto('/dashboard.html');
      const c = card(page, '深度工作');
      await c.getByRole('button', { name: '现在做' }).click();
      await page.clock.runFor(1000);
      await page.getByRole('button', { name: '结束任务' }).click();
      await expect(modal(page)).toHaveClass(/\bhidden\b/);
      await expect(c).toHaveClass('task-card task-card-completed');
      await expect(c.getByRole('checkbox')).toBeChecked();
      await expect(c.getByRole('button')).toHaveText(['现在做', '重置']);
      expect(await badgesOf(c)).toEqual(['🔥 1天']);
      await expect(page.locator('#progress-text')).toHaveText('已完成 1 / 4');
      expect((await stored(page)).history['2025-03-07'].tasks.focus_work)
        .toEqual(state({ status: 'idle', completed: true, promptedEnd: true }));
      await page.clock.runFor(3000);
      await expect(c.locator('.font-mono')).toHaveText('0m 0s');
    });
  });
}

const badgesOf = (c) => c.locator('span[class*="badge-"]').allTextContents();

test('a reload past the end time prompts on the first render', async ({ page }) => {
  await clockAt(page, '2025-03-07T11:30:00Z');
  await seed(page.context(), record({ history: { '2025-03-07': { notes: '', tasks: {
    focus_work: state({ status: 'running', elapsedSeconds: 100 }),
  } } } }));
  await page.goto('/dashboard.html');
  await expect(modal(page)).not.toHaveClass(/\bhidden\b/);
  await expect(page.locator('#deadline-msg')).toHaveText(message('深度工作'));
  const c = card(page, '深度工作');
  await expect(c.getByRole('button', { name: '恢复' })).toBeVisible();
  await expect(c.locator('.font-mono')).toHaveText('1m 40s');
  // Rendering does not save: the stored record still says running.
  expect((await stored(page)).history['2025-03-07'].tasks.focus_work.status).toBe('running');
  await page.clock.runFor(3000);
  await expect(c.locator('.font-mono')).toHaveText('1m 40s');

  await page.reload();
  // The seed is not applied again; nothing was saved, so the prompt comes back.
  await expect(modal(page)).not.toHaveClass(/\bhidden\b/);
  await page.getByRole('button', { name: '结束任务' }).click();
  await expect(c).toHaveClass('task-card task-card-completed');
  expect((await stored(page)).history['2025-03-07'].tasks.focus_work)
    .toEqual(state({ status: 'idle', completed: true, promptedEnd: true, elapsedSeconds: 100 }));
});

for (const [time, prompted] of [['11:00:00', false], ['11:00:01', true]]) {
  test(`a load at ${time} with the task running ${prompted ? 'prompts' : 'does not prompt yet'}`, async ({ page }) => {
    await clockAt(page, `2025-03-07T${time}Z`);
    await seed(page.context(), record({ history: { '2025-03-07': { notes: '', tasks: {
      focus_work: state({ status: 'running', elapsedSeconds: 7 }),
    } } } }));
    await page.goto('/dashboard.html');
    await expect(card(page, '深度工作').getByRole('button', { name: prompted ? '恢复' : '暂停记录' })).toBeVisible();
    if (prompted) await expect(modal(page)).not.toHaveClass(/\bhidden\b/);
    else await expect(modal(page)).toHaveClass(/\bhidden\b/);
  });
}

test('two tasks past their ends in one render: the prompt names the later one', async ({ page }) => {
  await clockAt(page, '2025-03-07T17:30:00Z');
  await seed(page.context(), record({ history: { '2025-03-07': { notes: '', tasks: {
    focus_work: state({ status: 'running', elapsedSeconds: 10 }),
    exercise: state({ status: 'running', elapsedSeconds: 20 }),
  } } } }));
  await page.goto('/dashboard.html');
  await expect(page.locator('#deadline-msg')).toHaveText(message('身体锻炼'));
  await page.getByRole('button', { name: '继续计时' }).click();
  await expect(card(page, '身体锻炼').getByRole('button', { name: '暂停记录' })).toBeVisible();
  await expect(card(page, '深度工作').getByRole('button', { name: '恢复' })).toBeVisible();
  const tasks = (await stored(page)).history['2025-03-07'].tasks;
  expect(tasks.focus_work).toEqual(state({ status: 'paused', elapsedSeconds: 10, promptedEnd: true }));
  expect(tasks.exercise).toEqual(state({ status: 'running', elapsedSeconds: 20, promptedEnd: true }));
  await page.clock.runFor(2000);
  await expect(card(page, '身体锻炼').locator('.font-mono')).toHaveText('0m 22s');
  await expect(modal(page)).toHaveClass(/\bhidden\b/);
});

test('a task already prompted runs past its end without a prompt', async ({ page }) => {
  await clockAt(page, '2025-03-07T12:00:00Z');
  await seed(page.context(), record({ history: { '2025-03-07': { notes: '', tasks: {
    focus_work: state({ status: 'paused', elapsedSeconds: 5, promptedEnd: true }),
  } } } }));
  await page.goto('/dashboard.html');
  await card(page, '深度工作').getByRole('button', { name: '恢复' }).click();
  await page.clock.runFor(2000);
  await expect(card(page, '深度工作').locator('.font-mono')).toHaveText('0m 7s');
  await expect(modal(page)).toHaveClass(/\bhidden\b/);
});

test('a choice after the day key changed applies to the new day', async ({ page }) => {
  const errors = collectErrors(page);
  await clockAt(page, '2025-03-07T23:58:58Z');
  await seed(page.context(), record({ tasks: [task('late', '夜读', 1, '23:00', '23:59')] }));
  await page.goto('/dashboard.html');
  await card(page, '夜读').getByRole('button', { name: '现在做' }).click();
  await page.clock.runFor(2000); // the prompt at 23:59:00
  await expect(modal(page)).not.toHaveClass(/\bhidden\b/);
  await page.clock.fastForward(120000); // past UTC midnight, no record for the new day yet
  expect(await page.evaluate(() => Object.keys(db.history))).toEqual(['2025-03-07']);
  await page.getByRole('button', { name: '结束任务' }).click();
  await expect(modal(page)).toHaveClass(/\bhidden\b/);
  const history = (await stored(page)).history;
  expect(history['2025-03-08'].tasks.late).toEqual(state({ status: 'idle', completed: true }));
  expect(history['2025-03-07'].tasks.late).toEqual(state({ status: 'paused', elapsedSeconds: 1, promptedEnd: true }));
  await expect(page.locator('#progress-text')).toHaveText('已完成 1 / 1');
  expect(errors).toEqual([]);
});

test('a choice for a task removed meanwhile, after the day key changed, is dropped', async ({ page }) => {
  const errors = collectErrors(page);
  await clockAt(page, '2025-03-07T23:58:59Z');
  await seed(page.context(), record({ tasks: [task('late', '夜读', 1, '23:00', '23:59'), task('other', '其他', 1, '', '')] }));
  await page.goto('/dashboard.html');
  await card(page, '夜读').getByRole('button', { name: '现在做' }).click();
  // The prompt comes up beneath the open settings dialog.
  await page.getByRole('button', { name: '设置' }).click();
  await page.clock.runFor(1000);
  await expect(modal(page)).not.toHaveClass(/\bhidden\b/);
  await page.locator('#task-settings-list > div').first().getByRole('button', { name: '删除' }).click();
  await page.getByRole('button', { name: '保存配置' }).click();
  await page.clock.fastForward(120000);
  const before = await page.evaluate((k) => localStorage.getItem(k), GUEST_KEY);
  await page.getByRole('button', { name: '继续计时' }).click();
  await expect(modal(page)).toHaveClass(/\bhidden\b/);
  expect(await page.evaluate((k) => localStorage.getItem(k), GUEST_KEY)).toBe(before);
  expect(await page.evaluate(() => [pendingPromptTaskId, timerInterval, Object.keys(db.history['2025-03-08'].tasks)]))
    .toEqual([null, null, ['other']]);
  expect(errors).toEqual([]);
});

test('a choice with nothing pending only closes the dialog', async ({ page }) => {
  await page.goto('/dashboard.html');
  await page.evaluate(() => UI.showDeadlineModal('focus_work', '深度工作'));
  await page.evaluate(() => { pendingPromptTaskId = null; });
  await page.getByRole('button', { name: '结束任务' }).click();
  await expect(modal(page)).toHaveClass(/\bhidden\b/);
  expect(await stored(page)).toBeNull();
});
