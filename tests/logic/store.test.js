// The dashboard record: defaults, presets, storage keys, loading with its
// repairs and fall-backs, saving with its status texts, and today's entries.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const {
  loadPage, plain, record, taskDef, dayState, GUEST_KEY, USER_PREFIX, LAST_KEY, INITIAL_STATUS, APP_SOURCE,
} = require('./load-page.js');

const PRESET_ROWS = [
  ['general', '社会人', 'focus_work', '深度工作', 2, '09:00', '11:00', false],
  ['general', '社会人', 'reading', '阅读学习', 1, '14:00', '15:00', false],
  ['general', '社会人', 'exercise', '身体锻炼', 1, '16:00', '17:00', true],
  ['general', '社会人', 'review', '复盘总结', 0.5, '21:00', '21:30', false],
  ['student', '学生', 'class_study', '课堂听讲/自习', 4, '08:00', '12:00', false],
  ['student', '学生', 'homework', '作业与刷题', 3, '14:00', '17:00', false],
  ['student', '学生', 'english', '语言/技能提升', 1, '19:00', '20:00', false],
  ['student', '学生', 'sports', '体育锻炼', 0.5, '17:30', '18:00', true],
  ['employee', '上班一族', 'email_sync', '邮件与日程对齐', 0.5, '09:00', '09:30', false],
  ['employee', '上班一族', 'core_project', '核心业务攻坚', 3.5, '09:30', '12:00', false],
  ['employee', '上班一族', 'meetings', '团队协作与会议', 2, '14:00', '16:00', false],
  ['employee', '上班一族', 'skill_up', '职业技能学习', 1, '20:00', '21:00', false],
  ['startup', '创业者', 'strategy', '战略规划与思考', 1.5, '08:30', '10:00', false],
  ['startup', '创业者', 'product_dev', '产品与技术研发', 4, '10:00', '15:00', false],
  ['startup', '创业者', 'business', '商务拓展与融资', 2, '15:30', '17:30', false],
  ['startup', '创业者', 'team_sync', '团队同步与复盘', 1, '21:00', '22:00', false],
  ['entrepreneur', '企业家', 'macro_view', '宏观局势与财务审核', 1, '09:00', '10:00', false],
  ['entrepreneur', '企业家', 'executive_mtg', '高管决策会', 2, '10:00', '12:00', false],
  ['entrepreneur', '企业家', 'partners', '核心客户与伙伴维系', 2.5, '14:00', '16:30', false],
  ['entrepreneur', '企业家', 'innovation', '行业前沿洞察', 1, '20:30', '21:30', false],
  ['traveler', '旅游达人', 'route_plan', '路线规划与攻略', 1, '08:00', '09:00', false],
  ['traveler', '旅游达人', 'exploration', '景点探索与人文体验', 5, '09:30', '16:30', false],
  ['traveler', '旅游达人', 'vlog_shoot', '影像记录与Vlog剪辑', 1.5, '17:00', '18:30', true],
  ['traveler', '旅游达人', 'journal', '游记手札与费用记账', 0.5, '21:00', '21:30', false],
  ['freelancer', '自由人', 'client_work', '独立交付项目', 4, '09:30', '14:30', false],
  ['freelancer', '自由人', 'personal_brand', '个人品牌与获客', 1.5, '15:00', '16:30', false],
  ['freelancer', '自由人', 'fitness', '体能训练', 1, '17:00', '18:00', true],
  ['freelancer', '自由人', 'invoicing', '现金流盘点与学习', 1, '20:00', '21:00', false],
  ['stock', '股票专注者', 'pre_market', '盘前宏观新闻与财报研读', 1, '08:30', '09:30', false],
  ['stock', '股票专注者', 'market_watch', '盘中盯盘与交易复盘', 4, '09:30', '15:00', false],
  ['stock', '股票专注者', 'quant_model', '量化模型与选股策略', 1.5, '15:30', '17:00', false],
  ['stock', '股票专注者', 'market_review', '晚间龙虎榜与资金流向', 1, '19:30', '20:30', false],
];

const GENERAL_TASKS = PRESET_ROWS.filter((r) => r[0] === 'general').map(toTask);
const STUDENT_TASKS = PRESET_ROWS.filter((r) => r[0] === 'student').map(toTask);

function toTask([, , id, name, targetHours, startTime, endTime, isParallel]) {
  return { id, name, targetHours, startTime, endTime, isParallel };
}

test('script banner and page globals', () => {
  assert.match(APP_SOURCE, /^\/\/ Orvalen v16\.6 - Business Logic\n/);
  const page = loadPage();
  const functions = ['getDefaultDB', 'getStorageKey', 'loadData', 'saveData', 'updateSyncStatus',
    'getTodayStr', 'initTodayHistory', 'startTimer', 'pauseTimer', 'resetTimer', 'toggleComplete',
    'startInterval', 'getSecondsFromTimeStr', 'isTimeInSlot', 'calculateStreak', 'getApiBase',
    'apiCall', 'checkServerAuth', 'pushToServer', 'pullFromServer', 'syncData', 'doCloudLogin'];
  for (const name of functions) assert.equal(typeof page.ctx[name], 'function', name);
  assert.equal(page.ctx.timerInterval, null);
  assert.equal(page.ctx.pendingPromptTaskId, null);
  // Only the named operations, tables and the three state globals are added.
  const added = Object.keys(page.ctx).filter((k) => !['console', 'localStorage', 'document', 'alert',
    'fetch', 'location', 'setInterval', 'clearInterval', 'UI', 'Date', 'addEventListener'].includes(k));
  assert.deepEqual(added.sort(), [...functions, 'ROLE_PRESETS', 'QUOTES', 'db', 'timerInterval',
    'pendingPromptTaskId'].sort());
  // The three state globals are declared, so ui.js can assign them.
  assert.match(APP_SOURCE, /\nvar db = loadData\(\);\nvar timerInterval = null;\nvar pendingPromptTaskId = null;\n$/);
});

test('role presets: every row, in order, and never changed through a copy', () => {
  const { ctx } = loadPage();
  const rows = [];
  for (const [role, preset] of Object.entries(ctx.ROLE_PRESETS)) {
    assert.deepEqual(Object.keys(preset), ['name', 'tasks']);
    for (const t of preset.tasks) {
      assert.deepEqual(Object.keys(t), ['id', 'name', 'targetHours', 'startTime', 'endTime', 'isParallel']);
      rows.push([role, preset.name, t.id, t.name, t.targetHours, t.startTime, t.endTime, t.isParallel]);
    }
  }
  assert.deepEqual(rows, PRESET_ROWS);

  const db = ctx.getDefaultDB();
  db.settings.tasks[0].name = '改过的名字';
  db.settings.tasks.push({ id: 'x' });
  assert.equal(ctx.ROLE_PRESETS.general.tasks[0].name, '深度工作');
  assert.equal(ctx.ROLE_PRESETS.general.tasks.length, 4);
  assert.ok(Object.isFrozen(ctx.ROLE_PRESETS.general.tasks[0]));
});

test('quotes carry their curly quotation marks', () => {
  const { ctx } = loadPage();
  assert.deepEqual(plain(ctx.QUOTES), [
    '\u201c以简驭繁，行稳致远 \u2014\u2014 保持专注，享受心流。\u201d',
    '\u201c把每一件平凡的小事做好，就是不平凡。\u201d',
    '\u201c行动是治愈焦虑的最好良药。\u201d',
    '\u201c方向比速度更重要，但持续的专注能创造奇迹。\u201d',
  ]);
});

test('default record: member order, values, and nothing shared between calls', () => {
  const { ctx } = loadPage();
  const a = ctx.getDefaultDB();
  assert.equal(JSON.stringify(a), JSON.stringify({
    settings: { role: 'general', tasks: GENERAL_TASKS, account: { username: '', passwordHash: '' } },
    history: {},
  }));
  const b = ctx.getDefaultDB();
  a.settings.tasks[0].name = 'changed';
  a.settings.account.username = 'x';
  a.history.x = 1;
  assert.equal(b.settings.tasks[0].name, '深度工作');
  assert.equal(b.settings.account.username, '');
  assert.deepEqual(plain(b.history), {});
});

test('storage keys', () => {
  const { ctx } = loadPage();
  const cases = [
    ['alice', USER_PREFIX + 'alice'],
    [' alice ', USER_PREFIX + 'alice'],
    ['\u3000alice\u3000', USER_PREFIX + 'alice'],
    ['\u00a0\ufeffalice\u2028\u2029', USER_PREFIX + 'alice'],
    ['\t\n\v\f\ralice\u2003\u202f\u205f\u1680', USER_PREFIX + 'alice'],
    ['Alice', USER_PREFIX + 'Alice'],
    ['a b', USER_PREFIX + 'a b'],
    // Not white space: zero-width space, next line, Mongolian vowel separator.
    ['\u200balice', USER_PREFIX + '\u200balice'],
    ['alice\u0085', USER_PREFIX + 'alice\u0085'],
    ['\u180ealice', USER_PREFIX + '\u180ealice'],
    ['', GUEST_KEY],
    ['   ', GUEST_KEY],
    ['\u3000', GUEST_KEY],
    ['\u00a0\ufeff\u2028', GUEST_KEY],
    [undefined, GUEST_KEY],
    [null, GUEST_KEY],
    [42, GUEST_KEY],
    [{ toString: () => 'bob' }, GUEST_KEY],
  ];
  for (const [name, key] of cases) assert.equal(ctx.getStorageKey(name), key, JSON.stringify(name));
  assert.equal(ctx.getStorageKey(), GUEST_KEY);
});

test('first start with an empty store: default record, nothing written, status untouched', () => {
  const page = loadPage();
  assert.deepEqual(plain(page.db), plain(page.ctx.getDefaultDB()));
  assert.equal(page.storage.map.size, 0);
  assert.equal(page.status, INITIAL_STATUS);
});

test('loading falls back to the default record for unusable stored text', () => {
  const unusable = ['', 'not json', '{"settings":', 'null', '42', '"text"', 'true', '[]', '[{"settings":{}}]',
    '{}', '{"history":{}}', '{"settings":null}', '{"settings":false}', '{"settings":0}', '{"settings":""}'];
  for (const text of unusable) {
    const page = loadPage({ storage: { [GUEST_KEY]: text } });
    assert.deepEqual(plain(page.db), plain(page.ctx.getDefaultDB()), text);
    // The unusable text stays until the first save replaces it.
    assert.equal(page.storage.getItem(GUEST_KEY), text);
    page.ctx.saveData();
    assert.deepEqual(page.stored(), plain(page.ctx.getDefaultDB()), text);
  }
});

test('loading repairs role and task list in place', () => {
  const mine = [taskDef('mine', '10:00')];
  const cases = [
    ['student with an empty list', record({ role: 'student', tasks: [] }), 'student', STUDENT_TASKS],
    ['unknown role without a list', record({ role: 'pilot' }), 'pilot', GENERAL_TASKS],
    ['inherited member name as role', record({ role: 'constructor', tasks: 'x' }), 'constructor', GENERAL_TASKS],
    ['list that is an object', record({ role: 'student', tasks: { 0: {} } }), 'student', STUDENT_TASKS],
    ['no role', { settings: { tasks: mine, account: { username: '', passwordHash: '' } }, history: {} }, 'general', mine],
    ['empty role', { settings: { role: '', tasks: mine }, history: {} }, 'general', mine],
  ];
  for (const [label, stored, role, tasks] of cases) {
    const page = loadPage({ storage: { [GUEST_KEY]: JSON.stringify(stored) } });
    assert.equal(page.db.settings.role, role, label);
    assert.deepEqual(plain(page.db.settings.tasks), tasks, label);
    assert.equal(page.storage.writes.length, 0, label + ': loading never writes');
  }
});

test('loading keeps counted history when settings or history are unusable', () => {
  const history = { '2025-03-06': { notes: 'n', tasks: { reading: dayState({ completed: true, elapsedSeconds: 60 }) } } };
  for (const settings of ['text', 5, true, [1, 2]]) {
    const page = loadPage({ storage: { [GUEST_KEY]: JSON.stringify({ settings, history }) } });
    assert.deepEqual(plain(page.db.settings), plain(page.ctx.getDefaultDB().settings), JSON.stringify(settings));
    assert.deepEqual(plain(page.db.history), history);
  }
  for (const bad of [undefined, null, [], 'x', 3]) {
    const stored = record({ tasks: GENERAL_TASKS });
    stored.history = bad;
    const page = loadPage({ storage: { [GUEST_KEY]: JSON.stringify(stored) } });
    assert.deepEqual(plain(page.db.history), {}, JSON.stringify(bad));
  }
});

test('unknown members and member order survive a load and a save', () => {
  const text = JSON.stringify({
    version: 3,
    history: { '2025-03-07': { tasks: { focus_work: { status: 'paused', extra: [1], elapsedSeconds: 7, completed: false, promptedEnd: false } }, notes: 'x', mood: 'ok' } },
    settings: { account: { passwordHash: '', username: '', token: null }, theme: 'dark', tasks: [{ isParallel: false, id: 'focus_work', name: 'A', note: 'n', endTime: '11:00', startTime: '', targetHours: 2 }], role: 'general' },
    z: { b: 1, a: 2 },
  });
  const page = loadPage({ storage: { [GUEST_KEY]: text } });
  page.ctx.saveData();
  assert.equal(page.storage.getItem(GUEST_KEY), text);
});

test('start-up reads the key saved last, else the guest key; a name falls back to the guest key', () => {
  const guest = record({ tasks: [taskDef('guest_task', '10:00')] });
  const alice = record({ tasks: [taskDef('alice_task', '10:00')], username: 'alice' });
  const items = { [GUEST_KEY]: JSON.stringify(guest), [USER_PREFIX + 'alice']: JSON.stringify(alice) };
  const page = loadPage({ storage: items });
  assert.equal(page.db.settings.tasks[0].id, 'guest_task', 'nothing remembered: the guest key');
  assert.equal(page.db.settings.account.username, '');
  for (const [remembered, expected] of [[USER_PREFIX + 'alice', 'alice_task'], [GUEST_KEY, 'guest_task'],
    [USER_PREFIX + 'nobody', 'guest_task'], [USER_PREFIX, 'guest_task'], ['other', 'guest_task']]) {
    const again = loadPage({ storage: { ...items, [LAST_KEY]: remembered } });
    assert.equal(again.db.settings.tasks[0].id, expected, remembered);
  }

  const { ctx } = page;
  assert.equal(ctx.loadData(' alice ').settings.tasks[0].id, 'alice_task');
  assert.equal(ctx.loadData('bob').settings.tasks[0].id, 'guest_task');
  page.storage.setItem(USER_PREFIX + 'carol', '');
  assert.equal(ctx.loadData('carol').settings.tasks[0].id, 'guest_task', 'empty user text falls back');
  page.storage.setItem(USER_PREFIX + 'dave', 'garbage');
  assert.equal(ctx.loadData('dave').settings.tasks[0].id, 'guest_task', 'unusable user text falls back too');
  page.storage.clear();
  assert.deepEqual(plain(ctx.loadData('alice')), plain(ctx.getDefaultDB()));
});

test('saving: key and status text follow the account name', () => {
  const cases = [
    [{ username: 'alice', passwordHash: '' }, USER_PREFIX + 'alice', '已云端同步'],
    [{ username: ' alice\u3000', passwordHash: '' }, USER_PREFIX + 'alice', '已云端同步'],
    [{ username: '', passwordHash: '' }, GUEST_KEY, '本地离线保存'],
    // Blank names save as a guest yet read as bound: the test is non-emptiness.
    [{ username: '   ', passwordHash: '' }, GUEST_KEY, '已云端同步'],
    [undefined, GUEST_KEY, '本地离线保存'],
    [{ passwordHash: '' }, GUEST_KEY, '本地离线保存'],
    ['alice', GUEST_KEY, '本地离线保存'],
    [{ username: 7 }, GUEST_KEY, '本地离线保存'],
  ];
  for (const [account, key, status] of cases) {
    const page = loadPage();
    if (account === undefined) delete page.db.settings.account;
    else page.db.settings.account = account;
    page.ctx.saveData();
    // The key saved last is remembered; nothing remembered means the guest key.
    const remembered = key === GUEST_KEY ? [] : [LAST_KEY];
    assert.deepEqual([...page.storage.map.keys()], [key, ...remembered], JSON.stringify(account));
    if (remembered.length) assert.equal(page.storage.getItem(LAST_KEY), key);
    assert.equal(page.storage.getItem(key), JSON.stringify(page.db), 'compact JSON of the whole record');
    assert.equal(page.status, status, JSON.stringify(account));
  }
});

test('saving without a status element still writes', () => {
  const page = loadPage({ statusElement: false });
  page.ctx.updateSyncStatus('x');
  page.ctx.saveData();
  assert.deepEqual(page.stored(), plain(page.db));
});

test('a full store: the page keeps working and the next successful save writes everything', () => {
  const page = loadPage({ at: '2025-03-07T09:00:00Z', quota: 5000 });
  const { ctx } = page;
  ctx.initTodayHistory();
  ctx.saveData();
  const firstText = page.storage.getItem(GUEST_KEY);
  assert.equal(page.status, '本地离线保存');

  page.db.history[page.today()].notes = '很长的笔记'.repeat(1000);
  ctx.startTimer('focus_work');
  assert.equal(page.status, '本地保存失败：存储空间已满');
  assert.equal(page.storage.getItem(GUEST_KEY), firstText, 'the stored record is the last good one');
  assert.equal(page.state('focus_work').status, 'running', 'memory keeps the change');

  page.tick();
  page.tick();
  assert.equal(page.state('focus_work').elapsedSeconds, 2, 'the tick goes on counting');
  assert.equal(page.status, '本地保存失败：存储空间已满');
  assert.notEqual(ctx.timerInterval, null);

  page.db.history[page.today()].notes = '短';
  page.tick();
  assert.equal(page.status, '本地离线保存');
  assert.equal(page.storage.getItem(GUEST_KEY), JSON.stringify(page.db));
  assert.equal(page.stored().history[page.today()].tasks.focus_work.elapsedSeconds, 3);
});

test('a store that refuses for another reason reports a failed save', () => {
  const page = loadPage();
  page.storage.setItem = () => { throw new DOMException('denied', 'SecurityError'); };
  page.ctx.saveData();
  assert.equal(page.status, '本地保存失败');
});

test('a store that cannot be read starts from the defaults', () => {
  const page = loadPage();
  page.storage.getItem = () => { throw new DOMException('denied', 'SecurityError'); };
  assert.deepEqual(plain(page.ctx.loadData('alice')), plain(page.ctx.getDefaultDB()));
});

test('the day key is the local calendar date in every zone', () => {
  const cases = [
    ['UTC', '2025-03-07T00:00:00', '2025-03-07'],
    ['UTC', '2025-03-07T23:59:59', '2025-03-07'],
    // 07:59:59 and 08:00:00 in Shanghai lie on either side of UTC midnight.
    ['Asia/Shanghai', '2025-03-08T07:59:59', '2025-03-08'],
    ['Asia/Shanghai', '2025-03-08T08:00:00', '2025-03-08'],
    ['Asia/Shanghai', '2025-03-07T23:59:59', '2025-03-07'],
    ['Asia/Shanghai', '2025-03-08T00:00:00', '2025-03-08'],
    ['America/New_York', '2025-03-07T18:59:59', '2025-03-07'],
    ['America/New_York', '2025-03-07T19:00:00', '2025-03-07'],
    ['America/New_York', '2025-03-07T23:59:59', '2025-03-07'],
    ['America/New_York', '2025-03-08T00:00:00', '2025-03-08'],
    ['America/New_York', '2024-12-31T23:59:59', '2024-12-31'],
    ['America/New_York', '2025-01-01T00:00:00', '2025-01-01'],
    // The days of the clock changes, just after the change.
    ['America/New_York', '2024-03-10T03:00:00', '2024-03-10'],
    ['America/New_York', '2024-11-03T01:30:00-05:00', '2024-11-03'],
  ];
  for (const [tz, at, key] of cases) {
    assert.equal(loadPage({ tz, at }).today(), key, `${tz} ${at}`);
  }
});

test('today\'s entries: created, completed, and existing states left alone', () => {
  const day = '2025-03-07';
  const page = loadPage({
    storage: {
      [GUEST_KEY]: JSON.stringify(record({
        tasks: GENERAL_TASKS,
        history: { [day]: { notes: 'keep', tasks: { reading: dayState({ elapsedSeconds: 90, status: 'paused', promptedEnd: true, completed: true }) } } },
      })),
    },
  });
  page.ctx.initTodayHistory();
  assert.deepEqual(plain(page.db.history[day]), {
    notes: 'keep',
    tasks: {
      reading: dayState({ elapsedSeconds: 90, status: 'paused', promptedEnd: true, completed: true }),
      focus_work: dayState(), exercise: dayState(), review: dayState(),
    },
  });
  assert.equal(page.storage.writes.length, 0, 'initTodayHistory does not save');

  // A record without a task map, and a new day.
  page.db.history[day] = { notes: 'n' };
  page.ctx.initTodayHistory();
  assert.deepEqual(Object.keys(page.db.history[day].tasks), ['focus_work', 'reading', 'exercise', 'review']);
  page.clock.now += 86400000;
  page.ctx.initTodayHistory();
  assert.deepEqual(plain(page.db.history['2025-03-08']), {
    notes: '', tasks: Object.fromEntries(GENERAL_TASKS.map((t) => [t.id, dayState()])),
  });
  assert.equal(page.db.history[day].notes, 'n');
});

test('today\'s entries replace unusable shapes without touching other days', () => {
  for (const bad of [null, 'x', [], { notes: 'n', tasks: [] }, { notes: 'n', tasks: null }]) {
    const page = loadPage();
    page.db.history['2025-03-06'] = { notes: 'old', tasks: {} };
    page.db.history['2025-03-07'] = bad;
    page.db.settings.tasks.unshift(null);
    page.ctx.initTodayHistory();
    assert.deepEqual(Object.keys(page.db.history['2025-03-07'].tasks), GENERAL_TASKS.map((t) => t.id));
    assert.equal(page.db.history['2025-03-06'].notes, 'old');
  }
  const page = loadPage();
  page.db.history = [];
  page.ctx.initTodayHistory();
  assert.deepEqual(Object.keys(page.db.history), ['2025-03-07']);
});

test('an emptied task list comes back from the role and unbinds the account', () => {
  const cases = [
    ['emptied list keeps its role', { role: 'student', tasks: [], account: { username: 'alice', passwordHash: '' }, theme: 'x' }, 'student', STUDENT_TASKS],
    ['unknown role', { role: 'pilot', tasks: 'no' }, 'pilot', GENERAL_TASKS],
    ['no role', { tasks: [] }, 'general', GENERAL_TASKS],
    ['no settings', undefined, 'general', GENERAL_TASKS],
    ['settings not an object', 'junk', 'general', GENERAL_TASKS],
  ];
  for (const [label, settings, role, tasks] of cases) {
    const page = loadPage();
    page.db.settings = settings;
    page.ctx.initTodayHistory();
    assert.equal(JSON.stringify(page.db.settings), JSON.stringify({
      role, tasks, account: { username: '', passwordHash: '' },
    }), label);
    assert.deepEqual(Object.keys(page.db.history['2025-03-07'].tasks), tasks.map((t) => t.id), label);
  }
});

test('settings saved with an empty list while bound: user key first, guest key after the repair', () => {
  const page = loadPage();
  const { ctx } = page;
  page.db.settings.account.username = 'alice';
  page.db.settings.role = 'student';
  page.db.settings.tasks = [];
  ctx.saveData();
  assert.deepEqual(page.stored(USER_PREFIX + 'alice').settings.tasks, []);
  ctx.initTodayHistory();
  ctx.saveData();
  assert.equal(page.status, '本地离线保存');
  assert.deepEqual(page.stored().settings.tasks, STUDENT_TASKS);
  assert.equal(page.stored().settings.role, 'student');
  assert.deepEqual(page.stored(USER_PREFIX + 'alice').settings.tasks, [], 'the old key keeps its last value');
});
