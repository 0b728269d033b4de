// Nothing stored is lost to a load that could not use it: backups of stored
// texts before a save replaces them, empty settings beside a full history,
// the record of the key saved last, and the host's reports on the disk.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const {
  loadPage, plain, record, taskDef, dayState, GUEST_KEY, USER_PREFIX, LAST_KEY, SECONDS_KEY,
} = require('./load-page.js');

const BACKUP_PREFIX = 'dayloom_v16_backup_';
const HOST_EVENT = 'orvalen-host';

// Three hundred days of counted work ending on 2025-03-06.
function longHistory(days = 300) {
  const history = {};
  const end = Date.parse('2025-03-06T00:00:00Z');
  for (let i = 0; i < days; i++) {
    const key = new Date(end - i * 86400000).toISOString().slice(0, 10);
    history[key] = { notes: 'day ' + i, tasks: { a: dayState({ completed: true, elapsedSeconds: 3600 + i }) } };
  }
  return history;
}

const fullRecord = () => record({ tasks: [taskDef('a', '23:00', false, '00:00')], history: longHistory() });

function backups(page) {
  return [...page.storage.map.keys()].filter((k) => k.startsWith(BACKUP_PREFIX)).sort()
    .map((k) => [k, page.storage.getItem(k)]);
}

test('a stored text loading cannot use whole is backed up before the first save replaces it', () => {
  const whole = JSON.stringify(fullRecord());
  const cases = [
    ['one character cut off the end', whole.slice(0, -1)],
    ['not an object', '[' + whole + ']'],
    ['settings that are text', whole.replace(/"settings":\{.*?"account":\{[^}]*\}\}/, '"settings":"x"')],
    ['history a list', JSON.stringify({ ...fullRecord(), history: [longHistory(2)] })],
    ['task list that is text', JSON.stringify({ ...fullRecord(), settings: { role: 'general', tasks: 'abc' } })],
    ['empty settings, no history map', '{"settings":null,"history":"x"}'],
  ];
  for (const [label, text] of cases) {
    const page = loadPage({ storage: { [GUEST_KEY]: text } });
    assert.deepEqual(backups(page), [], label + ': loading writes nothing');
    page.ctx.saveData(); // as the first click does
    const kept = backups(page);
    assert.equal(kept.length, 1, label);
    assert.match(kept[0][0], /^dayloom_v16_backup_2025-03-07T12:00:00\.000Z_dayloom_v16_guest_data$/, label);
    assert.equal(kept[0][1], text, label + ': the text is kept exactly');
    assert.deepEqual(page.stored(), plain(page.db), label + ': the save itself went ahead');

    page.ctx.saveData();
    assert.equal(backups(page).length, 1, label + ': only the first save backs up');
  }
});

test('three most recent backups are kept; a kept text or a blank record takes no slot', () => {
  const page = loadPage();
  const texts = ['{"a":1', '{"a":2', '{"a":3', '{"a":4'];
  let storage = {};
  let now = Date.parse('2025-03-07T12:00:00Z');
  for (const text of texts) {
    const p = loadPage({ at: now, storage: { ...storage, [GUEST_KEY]: text } });
    p.ctx.saveData();
    storage = Object.fromEntries(p.storage.map);
    now += 60000;
  }
  const kept = Object.keys(storage).filter((k) => k.startsWith(BACKUP_PREFIX)).sort().map((k) => storage[k]);
  assert.deepEqual(kept, ['{"a":2', '{"a":3', '{"a":4'], 'the oldest goes first');

  // The same unusable text again: already kept.
  const again = loadPage({ at: now, storage: { ...storage, [GUEST_KEY]: '{"a":4' } });
  again.ctx.saveData();
  assert.deepEqual(backups(again).map((b) => b[1]), ['{"a":2', '{"a":3', '{"a":4']);

  // A default record whose history is unusable holds nothing to keep: it
  // never pushes a real backup out.
  const blank = JSON.stringify({ ...page.ctx.getDefaultDB(), history: [] });
  const third = loadPage({ at: now, storage: { ...storage, [GUEST_KEY]: blank } });
  third.ctx.saveData();
  assert.deepEqual(backups(third).map((b) => b[1]), ['{"a":2', '{"a":3', '{"a":4']);
});

test('a backup the store refuses stops the save: the stored text stays', () => {
  const text = JSON.stringify(fullRecord()).slice(0, -1);
  const page = loadPage({ storage: { [GUEST_KEY]: text }, quota: text.length + 2000 });
  page.ctx.saveData();
  assert.equal(page.storage.getItem(GUEST_KEY), text);
  assert.equal(page.status, '本地保存失败：存储空间已满');
});

test('empty settings beside a history map keep the history, with the default settings', () => {
  for (const settings of [null, '', 0, false, undefined]) {
    const stored = { settings, history: longHistory() };
    const page = loadPage({ storage: { [GUEST_KEY]: JSON.stringify(stored) } });
    const label = JSON.stringify(settings);
    assert.equal(Object.keys(page.db.history).length, 300, label);
    assert.deepEqual(plain(page.db.settings), plain(page.ctx.getDefaultDB().settings), label);
    page.ctx.startTimer('focus_work');
    const saved = page.stored();
    assert.deepEqual(saved.history['2025-03-06'], stored.history['2025-03-06'], label);
    assert.equal(Object.keys(saved.history).length, 301, label + ': every day and today');
    assert.deepEqual(backups(page), [], label + ': nothing was dropped, nothing to back up');
  }
});

test('a restart of a logged-in record loads the user key, and the guest key keeps its record', () => {
  const guest = record({ tasks: [taskDef('a', '23:00', false, '00:00')], history: { '2025-03-06': { notes: 'guest day', tasks: {} } } });
  const first = loadPage({ at: '2025-03-07T10:00:00Z', storage: { [GUEST_KEY]: JSON.stringify(guest) } });
  first.db.settings.account.username = 'alice'; // as a login does
  first.ctx.startTimer('a');
  first.advance(110000);
  assert.equal(first.state('a').elapsedSeconds, 110);
  assert.equal(first.storage.getItem(LAST_KEY), USER_PREFIX + 'alice');

  const second = loadPage({ at: '2025-03-07T10:05:00Z', storage: Object.fromEntries(first.storage.map) });
  assert.equal(second.db.settings.account.username, 'alice');
  assert.equal(second.state('a').elapsedSeconds, 110, 'the counted time is the one shown');
  second.ctx.startInterval();
  second.tick();
  assert.equal(second.stored(USER_PREFIX + 'alice').history['2025-03-07'].tasks.a.elapsedSeconds, 111);
  assert.deepEqual(second.stored(GUEST_KEY), guest, 'the guest record is untouched');
});

test('an unusable remembered user record falls back to the guest record and stays stored', () => {
  const guest = record({ tasks: [taskDef('g', '23:00')] });
  const page = loadPage({ storage: { [GUEST_KEY]: JSON.stringify(guest), [USER_PREFIX + 'bob']: '{"cut', [LAST_KEY]: USER_PREFIX + 'bob' } });
  assert.equal(page.db.settings.tasks[0].id, 'g');
  page.ctx.saveData();
  assert.equal(page.storage.getItem(USER_PREFIX + 'bob'), '{"cut');
  assert.equal(page.storage.getItem(LAST_KEY), GUEST_KEY);
});

test('host reports: saves that miss the disk are shown as failed until it takes them again', () => {
  const page = loadPage();
  page.ctx.initTodayHistory();
  page.ctx.saveData();
  assert.equal(page.status, '本地离线保存');
  for (const [disk, text] of [['failed', '本地保存失败'], ['full', '本地保存失败：存储空间已满']]) {
    page.dispatch(HOST_EVENT, { disk });
    assert.equal(page.status, text, disk);
    page.ctx.startTimer('focus_work');
    page.tick();
    assert.equal(page.status, text, disk + ': a save the web view accepted is still not on disk');

    page.clearLog();
    page.dispatch(HOST_EVENT, { disk: 'ok' });
    assert.equal(page.status, '本地离线保存', disk);
    // The whole record at once (and the seconds a tick kept beside it, if
    // one counted, start over).
    assert.deepEqual(page.events.filter((e) => e !== 'save:' + SECONDS_KEY), ['save:' + GUEST_KEY], disk + ': saved again at once');
    assert.equal(page.events[0], 'save:' + GUEST_KEY, disk);
    assert.deepEqual(page.stored(), plain(page.db));
    page.ctx.pauseTimer('focus_work');
  }
  page.clearLog();
  page.dispatch(HOST_EVENT, { disk: 'ok' });
  page.dispatch(HOST_EVENT, null);
  page.dispatch(HOST_EVENT, 'full');
  assert.deepEqual(page.events, [], 'nothing to do without a fault');
});

test('host reports: saves are held when the stored record may not have been read', () => {
  const page = loadPage();
  page.ctx.initTodayHistory();
  page.dispatch(HOST_EVENT, { disk: 'failed', held: true });
  assert.equal(page.status, '本地保存失败');
  page.ctx.startTimer('focus_work');
  page.tick();
  page.dispatch(HOST_EVENT, { disk: 'ok', held: true });
  assert.equal(page.status, '本地保存失败：请重新启动以载入本地记录');
  page.tick();
  assert.equal(page.status, '本地保存失败：请重新启动以载入本地记录');
  assert.deepEqual(page.storage.writes, [], 'nothing written over the record the page never saw');
  assert.equal(page.storage.map.size, 0);
});

test('host reports: a damaged storage file is told once, with where it was kept', () => {
  const kept = '/home/u/.local/share/app.orvalen.dashboard/localstorage-damaged-20250307-120000.sqlite';
  const cases = [
    ['file', '已从中恢复可读取的记录。', '本地数据文件已损坏，记录已恢复'],
    ['copy', '已从最近的启动副本恢复记录。', '本地数据文件已损坏，记录已恢复'],
    ['none', '其中的记录无法读取。', '本地数据文件已损坏，原文件已保留'],
  ];
  for (const [restored, line, status] of cases) {
    const page = loadPage();
    page.dispatch(HOST_EVENT, { damaged: { kept, restored } });
    assert.equal(page.alerts.length, 1, restored);
    assert.ok(page.alerts[0].startsWith('本地数据文件已损坏'), restored);
    assert.ok(page.alerts[0].endsWith('原文件没有删除，已改名保留在：\n' +
      '/home/u/.local/share/app.orvalen.dashboard/\nlocalstorage-damaged-20250307-120000.sqlite'), restored);
    assert.ok(page.alerts[0].includes(line), restored);
    assert.equal(page.status, status, restored);
  }
});
