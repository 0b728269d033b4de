// Seconds between whole saves: ticks that only count write the running
// tasks' seconds to a small key, the whole record is written on every other
// change and at least every 60th tick, and loading puts the small key's
// seconds back into the record they belong to, and only there.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, plain, record, taskDef, dayState, GUEST_KEY, SECONDS_KEY, USER_PREFIX } = require('./load-page.js');

const TASKS = [taskDef('a', '23:00', false, '09:00'), taskDef('p', '23:00', true, '09:00')];
const AT = '2025-03-07T10:00:00Z';

function running(options = {}) {
  const page = loadPage({ at: AT, storage: { [GUEST_KEY]: JSON.stringify(record({ tasks: TASKS })) }, ...options });
  page.ctx.initTodayHistory();
  page.ctx.startTimer('a');
  return page;
}

// A new page started from what `page` left in storage (a restart after a kill).
function restart(page, storage = Object.fromEntries(page.storage.map)) {
  return loadPage({ at: page.clock.now, storage });
}

const storedSeconds = (page, id = 'a') => page.stored().history[page.today()].tasks[id].elapsedSeconds;

test('the record key is written every 60th tick and never more than 59 s behind; a restart loses nothing', () => {
  const page = running();
  const wholeWrites = [];
  for (let i = 1; i <= 130; i++) {
    const before = page.storage.writes.length;
    page.tick();
    const keys = page.storage.writes.slice(before).map(([k]) => k);
    if (keys.includes(GUEST_KEY)) wholeWrites.push(i);
    assert.ok(i - storedSeconds(page) <= 59, `tick ${i}: record at ${storedSeconds(page)}`);
    if (i % 13 === 0) assert.equal(restart(page).state('a').elapsedSeconds, i, `restart after tick ${i}`);
  }
  // startTimer saved the whole record, so the tick seconds start from there.
  assert.deepEqual(wholeWrites, [60, 120]);
});

test('every change other than counting saves the whole record and retires the small key', () => {
  const cases = [
    ['pause', (ctx) => ctx.pauseTimer('a'), { status: 'paused', elapsedSeconds: 5 }],
    ['reset', (ctx) => ctx.resetTimer('a'), { status: 'idle', elapsedSeconds: 0 }],
    ['tick off', (ctx) => ctx.toggleComplete('a'), { status: 'completed', completed: true, elapsedSeconds: 5 }],
    ['start a parallel task', (ctx) => ctx.startTimer('p'), { status: 'running', elapsedSeconds: 5 }],
  ];
  for (const [label, act, expected] of cases) {
    const page = running();
    page.advance(5000);
    page.clearLog();
    act(page.ctx);
    assert.deepEqual(page.events.filter((e) => e.startsWith('save:')), ['save:' + GUEST_KEY, 'save:' + SECONDS_KEY], label);
    assert.deepEqual(page.stored().history[page.today()].tasks.a, dayState(expected), label);
    assert.deepEqual(restart(page).state('a'), dayState(expected), label);
  }
});

test('a reset and a new start just before a kill are not undone by older tick seconds', () => {
  const page = running();
  page.advance(30000);
  page.ctx.resetTimer('a');
  page.ctx.startTimer('a');
  // The record now holds the same day entry as when the task first started.
  assert.deepEqual(restart(page).state('a'), dayState({ status: 'running' }));
});

test('a deadline in a tick in which another task counted saves the whole record', () => {
  const tasks = [taskDef('a', '10:00', false, '09:00'), taskDef('p', '23:00', true, '09:00')];
  const page = loadPage({ at: '2025-03-07T09:59:58Z', storage: { [GUEST_KEY]: JSON.stringify(record({ tasks })) } });
  page.ctx.initTodayHistory();
  page.ctx.startTimer('a');
  page.ctx.startTimer('p');
  page.tick();
  page.clearLog();
  page.tick(); // 10:00:00: a is paused at its end, p counts
  assert.deepEqual(page.events, ['deadline:a', 'save:' + GUEST_KEY, 'save:' + SECONDS_KEY, 'render']);
  assert.deepEqual(page.stored().history[page.today()].tasks.a, dayState({ status: 'paused', promptedEnd: true, elapsedSeconds: 1 }));
  assert.equal(storedSeconds(page, 'p'), 2);
});

test('when the store refuses the whole record, the seconds still reach the small key', () => {
  const page = running();
  page.advance(3000);
  page.storage.setItem = ((setItem) => function (key, value) {
    if (key === GUEST_KEY) throw new DOMException('full', 'QuotaExceededError');
    return setItem.call(this, key, value);
  })(page.storage.setItem);
  page.db.history[page.today()].notes = 'x';
  page.ctx.saveData();
  assert.equal(page.status, '本地保存失败：存储空间已满');
  page.advance(70000);
  assert.equal(page.status, '本地保存失败：存储空间已满', 'the failure stays shown');
  assert.equal(restart(page).state('a').elapsedSeconds, 73);
});

test('seconds counted for a record key go into that record when the account changes', () => {
  const page = running();
  page.advance(20000);
  page.db.settings.account.username = 'alice';
  page.ctx.saveData();
  assert.equal(page.stored(USER_PREFIX + 'alice').history[page.today()].tasks.a.elapsedSeconds, 20);
  assert.equal(page.stored(GUEST_KEY).history[page.today()].tasks.a.elapsedSeconds, 20);
  page.advance(5000);
  // The small key follows the new record key; the guest record keeps its last value.
  const next = restart(page);
  assert.equal(next.state('a').elapsedSeconds, 25, 'start-up loads the key saved last, with its seconds');
  assert.equal(plain(next.ctx.loadData('')).history[page.today()].tasks.a.elapsedSeconds, 20);
});

// Loading with a small key that does not belong to the record: nothing in
// the record changes, and the first save keeps all of it.
test('loading with a small key that is stale, from another day, for a removed task, or malformed', () => {
  const today = '2025-03-07';
  const yesterday = '2025-03-06';
  const entry = (a, extra = {}) => ({ notes: '', tasks: { a: dayState({ status: 'running', elapsedSeconds: a }), ...extra } });
  const stored = record({
    tasks: [TASKS[1]], // task a is no longer configured
    history: {
      [yesterday]: entry(100, { gone: dayState({ elapsedSeconds: 7 }) }),
      [today]: entry(40),
    },
  });
  const small = (fields) => JSON.stringify({ key: GUEST_KEY, day: today, base: JSON.stringify(stored.history[today]), seconds: { a: 45 }, ...fields });
  // [label, small key text, expected seconds of a today, yesterday's a, yesterday's gone]
  const cases = [
    ['belongs to the record', small({}), 45, 100, 7],
    ['stale: the record was saved since', small({ base: JSON.stringify(entry(30)) }), 40, 100, 7],
    ['stale: fewer seconds than the record', small({ seconds: { a: 12 } }), 40, 100, 7],
    ['another record key', small({ key: USER_PREFIX + 'bob' }), 40, 100, 7],
    ['another day whose entry it matches', small({ day: yesterday, base: JSON.stringify(stored.history[yesterday]), seconds: { a: 130, gone: 9 } }), 40, 130, 9],
    ['another day whose entry differs', small({ day: yesterday }), 40, 100, 7],
    ['a day the record does not have', small({ day: '2025-03-05' }), 40, 100, 7],
    ['a task without a state that day', small({ seconds: { zzz: 50 } }), 40, 100, 7],
    ['not JSON', '{"key":', 40, 100, 7],
    ['a list', '[1,2]', 40, 100, 7],
    ['null', 'null', 40, 100, 7],
    ['seconds as text', small({ seconds: { a: '45' } }), 40, 100, 7],
    ['fractional seconds', small({ seconds: { a: 45.5 } }), 40, 100, 7],
    ['more than a day on top', small({ seconds: { a: 40 + 86401 } }), 40, 100, 7],
    ['seconds not a map', small({ seconds: [45] }), 40, 100, 7],
    ['base not text', small({ base: stored.history[today] }), 40, 100, 7],
    ['inherited names', small({ seconds: JSON.parse('{"__proto__": 50, "constructor": 60}') }), 40, 100, 7],
  ];
  for (const [label, text, a, old, gone] of cases) {
    const page = loadPage({ at: AT, storage: { [GUEST_KEY]: JSON.stringify(stored), [SECONDS_KEY]: text } });
    const expected = JSON.parse(JSON.stringify(stored));
    expected.history[today].tasks.a.elapsedSeconds = a;
    expected.history[yesterday].tasks.a.elapsedSeconds = old;
    expected.history[yesterday].tasks.gone.elapsedSeconds = gone;
    assert.deepEqual(plain(page.db), expected, label);
    page.ctx.saveData();
    const saved = page.stored();
    assert.deepEqual(saved.history[yesterday], expected.history[yesterday], label);
    assert.deepEqual(saved.history[today].tasks.a, expected.history[today].tasks.a, label);
    assert.deepEqual(saved.settings, expected.settings, label);
    // The first whole save retires the small key.
    assert.equal(restart(page).state('a').elapsedSeconds, a, label);
  }
});

test('while saves are held, a tick writes neither the record nor its seconds', () => {
  const page = running();
  page.advance(2000);
  page.dispatch('orvalen-host', { disk: 'failed', held: true });
  page.clearLog();
  const stored = Object.fromEntries(page.storage.map);
  page.advance(5000);
  assert.equal(page.state('a').elapsedSeconds, 7, 'counting goes on on screen');
  assert.deepEqual(page.events.filter((e) => e.startsWith('save')), []);
  assert.deepEqual(Object.fromEntries(page.storage.map), stored);
});
