// The sync client: requests on the page origin, how answers are read, and the
// alerts and status texts of sync and login, with a stubbed fetch.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, plain, jsonResponse, notFound, record, taskDef, dayState, GUEST_KEY, USER_PREFIX } = require('./load-page.js');

const ORIGIN = 'orvalen://orvalen.localhost';
const OFFLINE = '当前为本地离线模式。请在"设置"中绑定云端账号以实现多端同步。';
const NOT_CONNECTED = '云端未连接。请在设置中输入账号密码并绑定。';
const SYNCED = '云端数据同步成功！';

// A service stub: `routes` maps "METHOD /path" to a Response factory;
// anything else gets the page scheme's not-found answer.
function service(routes) {
  return (url, init) => {
    const route = routes[init.method + ' ' + new URL(url).pathname];
    return route ? route(init) : notFound(url);
  };
}

function boundPage(fetch, username = 'alice') {
  const page = loadPage({ fetch, storage: { [GUEST_KEY]: JSON.stringify(record({ tasks: [taskDef('a', '11:00')], username })) } });
  page.ctx.initTodayHistory();
  return page;
}

test('requests: origin, method, path, headers, credentials and body', async () => {
  const page = loadPage({ fetch: () => jsonResponse(200, {}) });
  const { ctx } = page;
  assert.equal(ctx.getApiBase(), ORIGIN);

  await ctx.apiCall('GET', '/api/auth/status');
  await ctx.apiCall('POST', '/api/auth/login', { username: 'alice', password: 'p' });
  assert.deepEqual(page.requests, [
    { url: ORIGIN + '/api/auth/status', method: 'GET', headers: { Accept: 'application/json' }, credentials: 'include', body: undefined },
    {
      url: ORIGIN + '/api/auth/login', method: 'POST',
      headers: { Accept: 'application/json', 'Content-Type': 'application/json' },
      credentials: 'include', body: '{"username":"alice","password":"p"}',
    },
  ]);
});

test('getApiBase: an opaque origin falls back to scheme and host', () => {
  const page = loadPage();
  page.ctx.location.origin = 'null';
  assert.equal(page.ctx.getApiBase(), ORIGIN);
  page.ctx.location = { origin: 'http://127.0.0.1:14200', protocol: 'http:', host: '127.0.0.1:14200' };
  assert.equal(page.ctx.getApiBase(), 'http://127.0.0.1:14200');
});

test('apiCall reads answers that are not JSON objects as empty', async () => {
  const cases = [
    [notFound(ORIGIN + '/api/data'), 500, {}],
    [new Response('', { status: 200 }), 200, {}],
    [new Response(null, { status: 204 }), 204, {}],
    [jsonResponse(200, 'null'), 200, {}],
    [jsonResponse(200, '[1,2]'), 200, {}],
    [jsonResponse(200, '"text"'), 200, {}],
    [jsonResponse(200, '7'), 200, {}],
    [jsonResponse(401, { error: 'bad' }), 401, { error: 'bad' }],
  ];
  for (const [response, status, data] of cases) {
    const page = loadPage({ fetch: () => response });
    const answer = await page.ctx.apiCall('GET', '/api/data');
    assert.equal(answer.status, status);
    assert.deepEqual(plain(answer.data), data);
  }
});

test('a request with no answer fails the operation', async () => {
  const failing = () => Promise.reject(new TypeError('Failed to fetch'));
  for (const [op, args] of [['apiCall', ['GET', '/x']], ['checkServerAuth', []], ['pushToServer', []], ['pullFromServer', []], ['syncData', [true]], ['doCloudLogin', ['alice', 'p']]]) {
    const page = boundPage(failing);
    const before = JSON.stringify(page.db);
    await assert.rejects(page.ctx[op](...args), /Failed to fetch/, op);
    assert.deepEqual(page.alerts, [], op);
    if (op !== 'doCloudLogin') assert.equal(JSON.stringify(page.db), before, op);
  }
});

test('login whose pull gets no answer keeps the name and status in memory, unsaved', async () => {
  const page = boundPage(service({
    'POST /api/auth/login': () => jsonResponse(200, {}),
    'GET /api/data': () => Promise.reject(new TypeError('Failed to fetch')),
  }), '');
  page.clearLog();
  await assert.rejects(page.ctx.doCloudLogin('bob', 'secret'));
  assert.equal(page.db.settings.account.username, 'bob');
  assert.equal(page.status, '已云端连接');
  assert.equal(page.storage.writes.length, 0);
});

test('manual sync in guest state: offline alert and no request', async () => {
  for (const account of [{ username: '', passwordHash: '' }, undefined, { passwordHash: '' }]) {
    const page = boundPage(() => jsonResponse(200, { authenticated: true, username: 'x', ok: true }), '');
    page.db.settings.account = account;
    page.clearLog();
    await page.ctx.syncData(true);
    assert.deepEqual(page.alerts, [OFFLINE]);
    assert.deepEqual(page.requests, []);
  }
});

test('sync outcomes', async () => {
  const cases = [
    // [label, auth answer, push answer, manual, alerts, status, pushed]
    ['page scheme answers', notFound, notFound, true, [NOT_CONNECTED], '（初始状态）', false],
    ['no valid login', () => jsonResponse(200, { authenticated: false }), null, true, [NOT_CONNECTED], '（初始状态）', false],
    ['"true" is not true', () => jsonResponse(200, { authenticated: 'true' }), null, true, [NOT_CONNECTED], '（初始状态）', false],
    ['confirmed push', () => jsonResponse(200, { authenticated: true, username: 'alice' }), () => jsonResponse(200, { ok: true }), true, [SYNCED], '已云端同步', true],
    ['confirmed push, automatic', () => jsonResponse(200, { authenticated: true, username: 'alice' }), () => jsonResponse(200, { ok: true }), false, [], '已云端同步', true],
    ['push not confirmed', () => jsonResponse(200, { authenticated: true, username: 'alice' }), () => jsonResponse(200, { ok: false }), true, [], '已云端连接', true],
    ['push answered with text', () => jsonResponse(200, { authenticated: true, username: 'alice' }), notFound, true, [], '已云端连接', true],
    ['status is not looked at', () => jsonResponse(500, { authenticated: true, username: 'alice' }), () => jsonResponse(503, { ok: true }), true, [SYNCED], '已云端同步', true],
    ['not connected, automatic', notFound, null, false, [], '（初始状态）', false],
  ];
  for (const [label, auth, push, manual, alerts, status, pushed] of cases) {
    const page = boundPage(service({
      'GET /api/auth/status': (init) => auth(ORIGIN + '/api/auth/status', init),
      'POST /api/sync': (init) => push(ORIGIN + '/api/sync', init),
    }));
    page.clearLog();
    const before = JSON.stringify(page.db);
    assert.equal(await page.ctx.syncData(manual), undefined, label);
    assert.deepEqual(page.alerts, alerts, label);
    assert.equal(page.status, status, label);
    assert.equal(page.requests.some((r) => r.url.endsWith('/api/sync')), pushed, label);
    assert.equal(JSON.stringify(page.db), before, label + ': a sync never changes the record');
    assert.equal(page.storage.writes.length, 0, label + ': a sync never saves');
  }
});

test('sync under another login name pushes that name; the next save uses its key', async () => {
  let pushed;
  const page = boundPage(service({
    'GET /api/auth/status': () => jsonResponse(200, { authenticated: true, username: 'bob' }),
    'POST /api/sync': (init) => { pushed = init.body; return jsonResponse(200, { ok: true }); },
  }));
  page.db.unknownTop = 1;
  await page.ctx.syncData(true);
  assert.equal(pushed, JSON.stringify({ settings: page.db.settings, history: page.db.history }));
  assert.equal(JSON.parse(pushed).settings.account.username, 'bob');
  assert.deepEqual(Object.keys(JSON.parse(pushed)), ['settings', 'history']);
  assert.equal(page.storage.writes.length, 0);
  page.ctx.saveData();
  assert.deepEqual(page.storage.writes.map((w) => w[0]), [USER_PREFIX + 'bob']);
});

test('authentication check gives a missing account a record', async () => {
  const page = boundPage(() => jsonResponse(200, { authenticated: true, username: 'carol' }));
  delete page.db.settings.account;
  assert.equal(await page.ctx.checkServerAuth(), true);
  assert.deepEqual(plain(page.db.settings.account), { username: 'carol', passwordHash: '' });
  assert.equal(page.status, '已云端连接');
});

test('pull replaces settings and history wholesale, or changes nothing', async () => {
  const remoteSettings = { role: 'student', tasks: [taskDef('remote', '12:00')], account: { username: 'dora', passwordHash: '' }, extra: 1 };
  const remoteHistory = { '2025-01-01': { notes: 'remote', tasks: { remote: dayState({ completed: true }) } } };
  const cases = [
    ['settings and history', 200, { settings: remoteSettings, history: remoteHistory }, true, remoteHistory],
    ['no history', 200, { settings: remoteSettings }, true, {}],
    ['null history', 200, { settings: remoteSettings, history: null }, true, {}],
    ['history a list', 200, { settings: remoteSettings, history: [1] }, true, {}],
    ['status 201', 201, { settings: remoteSettings, history: remoteHistory }, false],
    ['status 500', 500, { settings: remoteSettings }, false],
    ['empty settings', 200, { settings: '', history: remoteHistory }, false],
    ['null settings', 200, { settings: null }, false],
    ['settings not an object', 200, { settings: 'text', history: remoteHistory }, false],
    ['settings a list', 200, { settings: [remoteSettings], history: remoteHistory }, false],
    ['no settings', 200, { history: remoteHistory }, false],
  ];
  for (const [label, status, body, replaced, history] of cases) {
    const page = boundPage(service({ 'GET /api/data': () => jsonResponse(status, body) }));
    page.db.history[page.today()].notes = 'local notes';
    page.db.history[page.today()].tasks.a.elapsedSeconds = 99;
    page.db.keep = 'top-level member stays';
    page.clearLog();
    const before = JSON.stringify(page.db);
    assert.equal(await page.ctx.pullFromServer(), replaced, label);
    if (replaced) {
      assert.deepEqual(plain(page.db.settings), remoteSettings, label);
      assert.deepEqual(plain(page.db.history), history, label);
      assert.equal(page.db.keep, 'top-level member stays', label);
      // The replaced record is kept under a backup key first.
      assert.deepEqual(page.events, ['fetch:GET /api/data',
        'save:dayloom_v16_backup_2025-03-07T12:00:00.000Z_' + USER_PREFIX + 'alice',
        'save:' + USER_PREFIX + 'dora', 'remember:' + USER_PREFIX + 'dora', 'render'], label);
      assert.equal(page.status, '已云端同步', label);
    } else {
      assert.equal(JSON.stringify(page.db), before, label);
      assert.deepEqual(page.events, ['fetch:GET /api/data'], label);
    }
  }
});

test('pull: the render that follows creates today and restores an emptied list', async () => {
  const page = loadPage({
    fetch: () => jsonResponse(200, { settings: { role: 'student', tasks: [], account: { username: 'erin', passwordHash: '' } } }),
    onRender: (ctx) => ctx.initTodayHistory(),
  });
  assert.equal(await page.ctx.pullFromServer(), true);
  assert.deepEqual(Object.keys(page.db.history), [page.today()]);
  assert.equal(page.db.settings.tasks[0].id, 'class_study');
  assert.equal(page.db.settings.account.username, '');
  assert.deepEqual(page.stored(USER_PREFIX + 'erin').settings.tasks, [], 'saved before the repair');
});

test('login outcomes', async () => {
  const remote = { settings: { role: 'general', tasks: [taskDef('remote', '12:00')], account: { username: 'Alice', passwordHash: '' } }, history: {} };
  const cases = [
    // [label, login answer, pull answer, result, stored key, status, username after]
    ['200 then pull with settings', () => jsonResponse(200, {}), () => jsonResponse(200, remote), { ok: true }, USER_PREFIX + 'Alice', '已云端同步', 'Alice'],
    ['200 then pull refused', () => jsonResponse(200, {}), () => jsonResponse(404, {}), { ok: true }, USER_PREFIX + 'alice', '已云端同步', 'alice'],
    ['200 then the page scheme', () => jsonResponse(200, {}), notFound, { ok: true }, USER_PREFIX + 'alice', '已云端同步', 'alice'],
    ['200 then settings without account', () => jsonResponse(200, {}),
      () => jsonResponse(200, { settings: { role: 'general', tasks: [taskDef('r', '12:00')] } }), { ok: true }, GUEST_KEY, '本地离线保存', undefined],
    ['401 with error text', () => jsonResponse(401, { error: '密码错误' }), null, { ok: false, error: '密码错误' }],
    ['401 with empty body', () => new Response('', { status: 401 }), null, { ok: false, error: '认证失败' }],
    ['401 with empty error', () => jsonResponse(401, { error: '' }), null, { ok: false, error: '认证失败' }],
    ['401 with non-text error', () => jsonResponse(401, { error: { code: 1 } }), null, { ok: false, error: '认证失败' }],
    ['201', () => jsonResponse(201, {}), null, { ok: false, error: '认证失败' }],
    ['204', () => new Response(null, { status: 204 }), null, { ok: false, error: '认证失败' }],
    ['page scheme', notFound, null, { ok: false, error: '认证失败' }],
  ];
  for (const [label, login, pull, result, key, status, username] of cases) {
    const page = boundPage(service({
      'POST /api/auth/login': (init) => login(ORIGIN + '/api/auth/login', init),
      'GET /api/data': (init) => pull(ORIGIN + '/api/data', init),
    }), '');
    page.clearLog();
    const before = JSON.stringify(page.db);
    assert.deepEqual(plain(await page.ctx.doCloudLogin('alice', 's3cret')), result, label);
    assert.equal(page.requests[0].body, '{"username":"alice","password":"s3cret"}', label);
    if (result.ok) {
      assert.deepEqual(page.requests.map((r) => r.method + ' ' + new URL(r.url).pathname), ['POST /api/auth/login', 'GET /api/data'], label);
      assert.equal(page.storage.writes.at(-1)[0], key, label);
      assert.equal(page.status, status, label);
      assert.equal(page.db.settings.account?.username, username, label);
    } else {
      assert.equal(page.requests.length, 1, label);
      assert.equal(JSON.stringify(page.db), before, label);
      assert.equal(page.storage.writes.length, 0, label);
    }
    // The password is sent once and kept nowhere.
    assert.ok(!JSON.stringify(page.db).includes('s3cret'), label);
    assert.ok(![...page.storage.map.values()].some((v) => v.includes('s3cret')), label);
    assert.equal(page.db.settings.account?.passwordHash ?? '', '', label);
  }
});

test('login gives a missing account a record before the pull', async () => {
  const page = boundPage(service({ 'POST /api/auth/login': () => jsonResponse(200, {}) }), '');
  delete page.db.settings.account;
  await page.ctx.doCloudLogin('zed', 'p');
  assert.deepEqual(plain(page.db.settings.account), { username: 'zed', passwordHash: '' });
  assert.deepEqual(page.stored(USER_PREFIX + 'zed').settings.account, { username: 'zed', passwordHash: '' });
});

test('a chosen sync server is named in a header; the address stays the page origin', async () => {
  const page = loadPage({
    fetch: () => jsonResponse(200, {}),
    storage: { dayloom_v16_sync_server: 'https://sync.example.com' },
  });
  await page.ctx.apiCall('POST', '/api/sync', { a: 1 });
  assert.deepEqual(page.requests, [{
    url: ORIGIN + '/api/sync', method: 'POST',
    headers: { Accept: 'application/json', 'Content-Type': 'application/json', 'X-Orvalen-Server': 'https://sync.example.com' },
    credentials: 'include', body: '{"a":1}',
  }]);
});

test('a login whose pull replaces a record with history keeps that record under a backup key, three most recent kept', async () => {
  const pulled = (n) => ({ settings: { role: 'student', tasks: [taskDef('r' + n, '11:00')], account: { username: 'bob', passwordHash: '' } }, history: {} });
  let n = 0;
  const page = loadPage({
    fetch: service({ 'POST /api/auth/login': () => jsonResponse(200, {}), 'GET /api/data': () => jsonResponse(200, pulled(++n)) }),
    storage: { [GUEST_KEY]: JSON.stringify(record({ tasks: [taskDef('a', '11:00')], history: { '2025-03-06': { notes: '昨天', tasks: { a: dayState({ elapsedSeconds: 3600, completed: true }) } } } })) },
  });
  const before = JSON.stringify(page.db);
  assert.deepEqual(plain(await page.ctx.doCloudLogin('bob', 'pw')), { ok: true });
  assert.equal(page.ctx.db.settings.tasks[0].id, 'r1');
  const backups = () => [...page.storage.map.keys()].filter((k) => k.startsWith('dayloom_v16_backup_')).sort();
  assert.equal(backups().length, 1);
  assert.match(backups()[0], /_dayloom_v16_user_bob$/);  // the login bound the name before the pull
  const kept = JSON.parse(page.storage.getItem(backups()[0]));
  assert.deepEqual(kept.history, JSON.parse(before).history);
  assert.deepEqual(kept.settings.tasks, JSON.parse(before).settings.tasks);
  assert.equal(JSON.parse(page.storage.getItem(backups()[0])).history['2025-03-06'].tasks.a.elapsedSeconds, 3600);

  // Each pull keeps what it replaced; only the three most recent stay.
  for (let i = 0; i < 3; i++) {
    page.ctx.db.history['2025-03-07'] = { notes: 'n' + i, tasks: {} };
    assert.equal(await page.ctx.pullFromServer(), true);
  }
  assert.equal(backups().length, 3);
  assert.ok(!backups().some((k) => JSON.parse(page.storage.getItem(k)).history['2025-03-07'] === undefined), 'the oldest backup went');
});

test('a pull whose backup the store refuses changes nothing', async () => {
  const page = loadPage({
    quota: 1,
    fetch: service({ 'GET /api/data': () => jsonResponse(200, { settings: { role: 'student', tasks: [], account: { username: 'bob', passwordHash: '' } } }) }),
  });
  page.ctx.db.history['2025-03-07'] = { notes: '今天', tasks: {} };
  const before = JSON.stringify(page.db);
  assert.equal(await page.ctx.pullFromServer(), false);
  assert.equal(JSON.stringify(page.db), before);
});
