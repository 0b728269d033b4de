// The record's store as only a real browser shows it: Chromium's own local
// storage quota, and the day key changing under the page's clock.
const { test, expect } = require('./fixtures');
const { GUEST_KEY, record, state, task, seed, clockAt, stored, loaded, collectErrors, card } = require('./seed');

// Fills the origin's storage with filler items until not a single further
// character fits: whole mebichunks first, then a binary search on the last.
async function fillStore(page) {
  return page.evaluate(() => {
    const full = (e) => { if (e.name !== 'QuotaExceededError') throw e; return true; };
    const chunk = 'x'.repeat(1 << 20);
    let n = 0;
    for (;;) {
      try { localStorage.setItem('filler' + n, chunk); n++; } catch (e) { if (full(e)) break; }
    }
    let lo = 0;
    let hi = chunk.length;
    while (lo < hi) {
      const mid = Math.ceil((lo + hi) / 2);
      try { localStorage.setItem('filler' + n, chunk.slice(0, mid)); lo = mid; } catch (e) { if (full(e)) hi = mid - 1; }
    }
    localStorage.setItem('filler' + n, chunk.slice(0, lo));
    return n + 1;
  });
}

test('a full store: the page keeps counting and saves everything once there is room', async ({ page }) => {
  const errors = collectErrors(page);
  await clockAt(page, '2025-03-09T09:30:00Z');
  await page.goto('/dashboard.html');
  const fillers = await fillStore(page);

  const c = card(page, '深度工作');
  await c.getByRole('button', { name: '现在做' }).click();
  await expect(page.locator('#sync-status')).toHaveText('本地保存失败：存储空间已满');
  await expect(c.getByRole('button', { name: '暂停记录' })).toBeVisible();
  await page.clock.runFor(3000);
  await expect(c.locator('.font-mono')).toHaveText('0m 3s');
  expect(await stored(page)).toBeNull();

  await page.evaluate((n) => { for (let i = 0; i < n; i++) localStorage.removeItem('filler' + i); }, fillers);
  await page.clock.runFor(1000);
  await expect(page.locator('#sync-status')).toHaveText('本地离线保存');
  expect((await stored(page)).history['2025-03-09'].tasks.focus_work)
    .toEqual(state({ status: 'running', elapsedSeconds: 4 }));
  expect(errors).toEqual([]);
});

for (const [zone, offset] of [['UTC', 'Z'], ['Asia/Shanghai', '+08:00'], ['America/New_York', '-05:00']]) {
  test.describe(`in ${zone}`, () => {
    test.use({ timezoneId: zone });

    test('a task running across local midnight stops at the change, and the new day is drawn', async ({ page, context }) => {
      const errors = collectErrors(page);
      await seed(context, record({ tasks: [task('night', '夜读', 1, '00:00', '24:00')] }));
      await clockAt(page, `2025-03-08T23:59:58${offset}`);
      await page.goto('/dashboard.html');
      const c = card(page, '夜读');
      await c.getByRole('button', { name: '现在做' }).click();
      await page.clock.runFor(1000);
      await expect(c.locator('.font-mono')).toHaveText('0m 1s');
      await expect(c.getByRole('button', { name: '暂停记录' })).toBeVisible();

      // 00:00:00 local: the first tick of the new day draws it, stopped.
      await page.clock.runFor(1000);
      await expect(c.getByRole('button', { name: '现在做' })).toBeVisible();
      await expect(c.locator('.font-mono')).toHaveText('0m 0s');
      await expect(page.locator('#date-str')).toHaveText('2025年3月9日星期日');
      expect(await page.evaluate(() => [getTodayStr(), timerInterval])).toEqual(['2025-03-09', null]);
      // As the next start loads it: the record with the seconds saved beside it.
      const rec = await loaded(page);
      expect(rec.history['2025-03-08'].tasks.night).toEqual(state({ status: 'running', elapsedSeconds: 1 }));

      // Started again, it counts on the new day.
      await c.getByRole('button', { name: '现在做' }).click();
      await page.clock.runFor(2000);
      expect((await loaded(page)).history['2025-03-09'].tasks.night).toEqual(state({ status: 'running', elapsedSeconds: 2 }));
      expect(errors).toEqual([]);
    });
  });
}

test.describe('in Asia/Shanghai', () => {
  test.use({ timezoneId: 'Asia/Shanghai' });

  test('a task ticked off at 07:00 stays done at 07:59:59 and 08:00:00', async ({ page, context }) => {
    await seed(context, record());
    await clockAt(page, '2025-03-09T07:00:00+08:00');
    await page.goto('/dashboard.html');
    const c = card(page, '深度工作');
    await c.getByRole('checkbox').check();
    expect(Object.keys((await stored(page)).history)).toEqual(['2025-03-09']);
    for (const at of ['2025-03-09T07:59:59+08:00', '2025-03-09T08:00:00+08:00']) {
      await page.clock.setFixedTime(at);
      await page.evaluate(() => UI.render());
      await expect(c.getByRole('checkbox')).toBeChecked();
      await expect(c.locator('.badge-streak')).toHaveText('🔥 1天');
      await expect(page.locator('#progress-text')).toHaveText('已完成 1 / 4');
    }
  });
});

test('the page origin answers every sync request with its not-found text', async ({ page }) => {
  const errors = collectErrors(page);
  const alerts = [];
  page.on('dialog', (d) => { alerts.push(d.message()); d.accept(); });
  await clockAt(page, '2025-03-09T09:30:00Z');
  await page.goto('/dashboard.html');
  const result = await page.evaluate(async () => {
    db.settings.account.username = 'alice';
    const auth = await apiCall('GET', '/api/auth/status');
    const login = await doCloudLogin('alice', 'secret');
    await syncData(true);
    return { auth, login, username: db.settings.account.username };
  });
  expect(result).toEqual({ auth: { status: 500, data: {} }, login: { ok: false, error: '认证失败' }, username: 'alice' });
  expect(alerts).toEqual(['云端未连接。请在设置中输入账号密码并绑定。']);
  expect(errors).toEqual([]);
});

test('stored records keep unknown members and their order', async ({ page, context }) => {
  const rec = { extra: { b: 1, a: [2] }, ...record({ history: { '2025-03-08': { notes: 'x', tasks: {}, mood: 3 } } }) };
  rec.settings.theme = 'dark';
  await seed(context, rec);
  await clockAt(page, '2025-03-09T09:30:00Z');
  await page.goto('/dashboard.html');
  await card(page, '深度工作').getByRole('button', { name: '现在做' }).click();
  const text = await page.evaluate((k) => localStorage.getItem(k), GUEST_KEY);
  const saved = JSON.parse(text);
  expect(Object.keys(saved)).toEqual(['extra', 'settings', 'history']);
  expect(Object.keys(saved.settings)).toEqual(['role', 'tasks', 'account', 'theme']);
  expect(saved.history['2025-03-08']).toEqual({ notes: 'x', tasks: {}, mood: 3 });
  expect(text).toBe(JSON.stringify(saved));
});
