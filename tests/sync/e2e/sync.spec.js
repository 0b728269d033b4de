// The dashboard served by orvalen-sync itself: log in from the settings
// dialog, time a task, sync, and find the same record in a second browser.
const { test, expect } = require('../../page/fixtures');
const { clockAt, collectDialogs, card } = require('../../page/seed');

const NOW = '2026-12-16T10:00:00Z';
const TODAY = '2026-12-16';

test.describe.configure({ mode: 'serial' });

async function login(page, user, password) {
  if (!(await page.locator('#cfg-username').isVisible())) await page.getByRole('button', { name: '设置' }).click();
  await page.locator('#cfg-username').fill(user);
  await page.locator('#cfg-password').fill(password);
  await page.getByRole('button', { name: '绑定并云端同步' }).click();
}

const record = (page) => page.evaluate(() => ({ tasks: db.settings.tasks, history: db.history }));

test('the service serves the page; a login, a timed task and a sync reach a second browser', async ({ page, browser }, testInfo) => {
  await clockAt(page, NOW);
  const dialogs = collectDialogs(page);

  // 1. The page comes from orvalen-sync, with its API on the same origin.
  const response = await page.goto('/');
  expect(response.status()).toBe(200);
  expect(new URL(page.url()).pathname).toBe('/dashboard.html');
  await expect(page.locator('#task-list > div').first()).toBeVisible();
  const status = await page.request.get('/api/auth/status');
  expect(await status.json()).toEqual({ authenticated: false, username: '' });

  // 2. Log in through the settings dialog, start a task, pause it, sync.
  const loginAnswer = page.waitForResponse('**/api/auth/login');
  await login(page, 'alice', 'alice-Pa55 word');
  const setCookie = (await (await loginAnswer).allHeaders())['set-cookie'];
  await expect.poll(() => dialogs).toContain('账号【alice】绑定成功，并已同步云端数据！');
  await page.getByRole('button', { name: '取消' }).click();
  await expect(page.locator('#sync-status')).toHaveText(/已云端/);

  const { tasks } = await record(page);
  const first = tasks[0];
  await card(page, first.name).getByRole('button', { name: '现在做' }).click();
  await page.clock.runFor(7000);
  await card(page, first.name).getByRole('button', { name: '暂停记录' }).click();
  const mine = await record(page);
  expect(mine.history[TODAY].tasks[first.id].elapsedSeconds).toBe(7);
  await page.getByRole('button', { name: '同步' }).click();
  await expect.poll(() => dialogs).toContain('云端数据同步成功！');
  await expect(page.locator('#sync-status')).toHaveText('已云端同步');

  // 5. The session cookie's flags.
  for (const flag of ['HttpOnly', 'SameSite=Strict', 'Path=/']) expect(setCookie).toContain(flag);
  expect(setCookie).not.toContain('Secure');
  const cookies = (await page.context().cookies()).filter((c) => c.name === 'orvalen_session');
  expect(cookies).toHaveLength(1);
  expect(cookies[0]).toMatchObject({ httpOnly: true, sameSite: 'Strict', path: '/', secure: false });
  expect(cookies[0].value).toMatch(/^[A-Za-z0-9_-]{43}$/);

  // 3. A second browser context logs in and shows the same tasks and seconds.
  const { baseURL, locale, timezoneId } = testInfo.project.use;
  const other = await browser.newContext({ baseURL, locale, timezoneId });
  const page2 = await other.newPage();
  await clockAt(page2, '2026-12-16T10:05:00Z');
  const dialogs2 = collectDialogs(page2);
  await page2.goto('/dashboard.html');
  await login(page2, 'alice', 'alice-Pa55 word');
  await expect.poll(() => dialogs2).toContain('账号【alice】绑定成功，并已同步云端数据！');
  const theirs = await record(page2);
  expect(theirs.tasks).toEqual(mine.tasks);
  expect(theirs.history[TODAY].tasks[first.id]).toEqual(mine.history[TODAY].tasks[first.id]);
  await page2.getByRole('button', { name: '取消' }).click();
  for (const t of mine.tasks) await expect(card(page2, t.name)).toBeVisible();
  await expect(card(page2, first.name)).toContainText('0m 7s');
  const otherCookie = (await other.cookies()).find((c) => c.name === 'orvalen_session');
  expect(otherCookie.value).not.toBe(cookies[0].value);
  await other.close();
});

test('a wrong password shows the service\'s text; the sixth wrong try shows the throttling text', async ({ page }) => {
  const dialogs = collectDialogs(page);
  await page.goto('/dashboard.html');
  for (let i = 1; i <= 5; i++) {
    await login(page, 'bob', 'not-his-password');
    await expect.poll(() => dialogs.length).toBe(i);
    expect(dialogs[i - 1]).toBe('登录失败: 用户名或密码错误');
  }
  await login(page, 'bob', 'not-his-password');
  await expect.poll(() => dialogs.length).toBe(6);
  expect(dialogs[5]).toBe('登录失败: 登录失败次数过多，请 15 分钟后再试');
  // The right password waits for the window too.
  await login(page, 'bob', 'bob-Pa55');
  await expect.poll(() => dialogs.length).toBe(7);
  expect(dialogs[6]).toContain('登录失败次数过多');
});
