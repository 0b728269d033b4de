// The sync server field of the settings dialog: what is kept and where, what
// is refused, and what the client's requests carry once a server is set.
// The service is played by page.route on the page's own origin.
const { test, expect } = require('./fixtures');
const { GUEST_KEY, userKey, record, seed, clockAt, stored, collectDialogs, fakeService } = require('./seed');

const SERVER_KEY = 'dayloom_v16_sync_server';
const REFUSED = '同步服务器地址无效：请填写 https:// 开头的地址（http:// 仅限本机地址 localhost、127.0.0.1、::1）。';

const openSettings = (page) => page.getByRole('button', { name: '设置' }).click();
const serverField = (page) => page.locator('#cfg-server');
const storedServer = (page) => page.evaluate((k) => localStorage.getItem(k), SERVER_KEY);

test.beforeEach(async ({ page }) => { await clockAt(page, '2025-03-07T10:00:00Z'); });

test('the field sits in the account section, labelled, empty by default', async ({ page }) => {
  await page.goto('/dashboard.html');
  await openSettings(page);
  const field = serverField(page);
  await expect(field).toHaveValue('');
  await expect(field).toHaveAttribute('placeholder', 'https://…');
  await expect(page.getByLabel('同步服务器')).toHaveCount(1);
  // Same box as the account fields.
  expect(await field.evaluate((f) => f.closest('.space-y-3').contains(document.getElementById('cfg-username')))).toBe(true);
});

const accepted = [
  // [typed, kept]
  ['https://sync.example.com', 'https://sync.example.com'],
  ['  HTTPS://Sync.Example.com:8443/ ', 'https://sync.example.com:8443'],
  ['https://同步.example', 'https://xn--dqr465c.example'],
  ['http://127.0.0.1:8420', 'http://127.0.0.1:8420'],
  ['http://localhost:8420/', 'http://localhost:8420'],
  ['http://[::1]:8420', 'http://[::1]:8420'],
];
test('an https address, or http on this machine, is kept in origin form under its own key only', async ({ page }) => {
  test.slow();  // one page, six addresses
  await page.goto('/dashboard.html');
  for (const [typed, kept] of accepted) {
    await openSettings(page);
    await serverField(page).fill(typed);
    await page.getByRole('button', { name: '保存配置' }).click();
    await expect(page.locator('#settings-modal'), typed).toHaveClass(/\bhidden\b/);
    expect(await storedServer(page), typed).toBe(kept);
    // The record's format is unchanged: no server in it.
    const saved = await stored(page, GUEST_KEY);
    expect(JSON.stringify(saved), typed).not.toMatch(/example|8420/);
    expect(Object.keys(saved.settings)).toEqual(['role', 'tasks', 'account']);
    await openSettings(page);
    await expect(serverField(page), typed).toHaveValue(kept);
    await page.getByRole('button', { name: '取消' }).click();
  }
});

const refused = [
  'ftp://sync.example.com', 'file:///etc/passwd', 'javascript:alert(1)', 'sync.example.com',
  'http://sync.example.com', 'http://192.168.1.2:8420', 'http://localhost.:8420',
  'https://user:pw@sync.example.com', 'http://evil.example@127.0.0.1', 'http://127.0.0.1\\@evil.example',
  'https://sync.example.com/prefix', 'https://sync.example.com/?a=1', 'https://sync.example.com/#x', 'https://',
];
for (const typed of refused) {
  test(`"${typed}" is refused with an alert and nothing is saved`, async ({ page }) => {
    await page.goto('/dashboard.html');
    const dialogs = collectDialogs(page);
    await openSettings(page);
    await serverField(page).fill('https://kept.example.com');
    await page.getByRole('button', { name: '保存配置' }).click();
    await openSettings(page);
    await page.locator('#cfg-role').selectOption('student');
    await serverField(page).fill(typed);
    await page.getByRole('button', { name: '保存配置' }).click();
    await expect.poll(() => dialogs).toEqual([REFUSED]);
    await expect(page.locator('#settings-modal')).not.toHaveClass(/\bhidden\b/);
    expect(await storedServer(page)).toBe('https://kept.example.com');
    expect((await stored(page, GUEST_KEY)).settings.role).toBe('general');
  });
}

test('emptying the field goes back to the page origin: no server header', async ({ page }) => {
  await seed(page.context(), record({ username: 'alice' }));
  const seen = await fakeService(page, { 'GET /api/auth/status': { status: 200, body: { authenticated: false } } });
  await page.goto('/dashboard.html');
  const dialogs = collectDialogs(page);
  await openSettings(page);
  await serverField(page).fill('https://sync.example.com');
  await page.getByRole('button', { name: '保存配置' }).click();
  await openSettings(page);
  await serverField(page).fill('   ');
  await page.getByRole('button', { name: '保存配置' }).click();
  expect(await storedServer(page)).toBeNull();
  await page.getByRole('button', { name: '同步' }).click();
  await expect.poll(() => dialogs.length).toBe(1);
  expect(seen).toHaveLength(1);
  expect(seen[0].headers['x-orvalen-server']).toBeUndefined();
});

test('with a server set, every request still goes to the page origin and names the server', async ({ page, baseURL }) => {
  await seed(page.context(), record({ username: 'alice' }));
  const seen = await fakeService(page, {
    'POST /api/auth/login': { status: 200, body: {} },
    'GET /api/data': { status: 404, body: {} },
    'GET /api/auth/status': { status: 200, body: { authenticated: true, username: 'alice' } },
    'POST /api/sync': { status: 200, body: { ok: true } },
  });
  await page.goto('/dashboard.html');
  const dialogs = collectDialogs(page);
  await openSettings(page);
  // The login takes the server from the field and keeps it, unsaved dialog or not.
  await serverField(page).fill('http://127.0.0.1:8420/');
  await page.locator('#cfg-username').fill('alice');
  await page.locator('#cfg-password').fill('pw');
  await page.getByRole('button', { name: '绑定并云端同步' }).click();
  await expect.poll(() => dialogs).toEqual(['账号【alice】绑定成功，并已同步云端数据！']);
  expect(await storedServer(page)).toBe('http://127.0.0.1:8420');
  await expect(serverField(page)).toHaveValue('http://127.0.0.1:8420');
  await page.getByRole('button', { name: '取消' }).click();
  await page.getByRole('button', { name: '同步' }).click();
  await expect.poll(() => dialogs.length).toBe(2);

  expect(seen.map((r) => r.path)).toEqual(['/api/auth/login', '/api/data', '/api/auth/status', '/api/sync']);
  for (const r of seen) {
    expect(r.origin).toBe(new URL(baseURL).origin);
    expect(r.headers['x-orvalen-server']).toBe('http://127.0.0.1:8420');
    expect(r.headers.accept).toBe('application/json');
  }
  // The push body is the record's two members, as without a server.
  expect(Object.keys(JSON.parse(seen[3].body))).toEqual(['settings', 'history']);
  expect(await stored(page, userKey('alice'))).not.toBeNull();
});

test('a refused server stops the login before anything is sent', async ({ page }) => {
  const seen = await fakeService(page, {});
  await page.goto('/dashboard.html');
  const dialogs = collectDialogs(page);
  await openSettings(page);
  await serverField(page).fill('http://sync.example.com');
  await page.locator('#cfg-username').fill('alice');
  await page.locator('#cfg-password').fill('pw');
  await page.getByRole('button', { name: '绑定并云端同步' }).click();
  await expect.poll(() => dialogs).toEqual([REFUSED]);
  expect(seen).toEqual([]);
  await expect(page.locator('#cfg-username')).toHaveValue('alice');
});
