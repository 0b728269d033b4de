// Task timers: the four operations, the serial rule, the one-second tick with
// its deadline test, and the two time-of-day functions, at exact instants in
// several zones.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, plain, record, taskDef, dayState, GUEST_KEY, SECONDS_KEY } = require('./load-page.js');

const ZONES = ['UTC', 'Asia/Shanghai', 'America/New_York'];

// A page whose record holds `tasks` and, for today, the given states.
function pageWith(tasks, states = {}, options = {}) {
  const at = options.at || '2025-03-07T10:00:00';
  const page = loadPage({ ...options, at, storage: { [GUEST_KEY]: JSON.stringify(record({ tasks })) } });
  page.ctx.initTodayHistory();
  for (const [id, state] of Object.entries(states)) Object.assign(page.db.history[page.today()].tasks[id], state);
  return page;
}

const SERIAL_A = taskDef('a', '23:00', false, '09:00', '任务A');
const SERIAL_B = taskDef('b', '23:00', false, '09:00', '任务B');
const PARALLEL_P = taskDef('p', '23:00', true, '09:00', '并行P');
const conflictAlert = (name) => `【${name}】正在进行中！请先暂停当前串行任务，才能执行新的串行任务。`;

test('startTimer: saves, renders and starts the interval, in that order', () => {
  const page = pageWith([SERIAL_A]);
  page.ctx.startTimer('a');
  assert.deepEqual(page.events, ['save:' + GUEST_KEY, 'render', 'interval:start']);
  assert.equal(page.state('a').status, 'running');
  assert.equal(page.stored().history[page.today()].tasks.a.status, 'running');
  assert.notEqual(page.ctx.timerInterval, null);
});

test('serial rule', () => {
  const cases = [
    // [label, states before, task to start, alert or null]
    ['serial blocks serial', { a: { status: 'running' } }, 'b', conflictAlert('任务A')],
    ['running and completed still blocks', { a: { status: 'running', completed: true } }, 'b', conflictAlert('任务A')],
    ['paused does not block', { a: { status: 'paused' } }, 'b', null],
    ['parallel starts beside serial', { a: { status: 'running' } }, 'p', null],
    ['serial starts beside parallel', { p: { status: 'running' } }, 'b', null],
    ['restarting the running task itself', { a: { status: 'running' } }, 'a', null],
    ['first running serial in configured order is named', { a: { status: 'running' }, c: { status: 'running' } }, 'b', conflictAlert('任务A')],
  ];
  const serialC = taskDef('c', '23:00', false, '09:00', '任务C');
  for (const [label, states, id, alertText] of cases) {
    const page = pageWith([SERIAL_A, SERIAL_B, PARALLEL_P, serialC], states);
    const before = plain(page.db);
    page.ctx.startTimer(id);
    if (alertText) {
      assert.deepEqual(page.alerts, [alertText], label);
      assert.deepEqual(plain(page.db), before, label + ': nothing changes');
      assert.deepEqual(page.events, ['alert'], label + ': nothing saved or rendered');
      assert.equal(page.ctx.timerInterval, null, label);
    } else {
      assert.deepEqual(page.alerts, [], label);
      assert.equal(page.state(id).status, 'running', label);
    }
  }
});

test('serial rule: pausing the running task lets another start; stale states block nothing', () => {
  const page = pageWith([SERIAL_A, SERIAL_B]);
  const { ctx } = page;
  ctx.startTimer('a');
  ctx.startTimer('b');
  assert.equal(page.alerts.length, 1);
  ctx.pauseTimer('a');
  ctx.startTimer('b');
  assert.equal(page.alerts.length, 1);
  assert.equal(page.state('b').status, 'running');

  // A state left running for a task that is no longer configured.
  const other = pageWith([SERIAL_B]);
  other.db.history[other.today()].tasks.gone = dayState({ status: 'running' });
  other.ctx.startTimer('b');
  assert.deepEqual(other.alerts, []);
  // A configured task without a state today is passed over.
  const missing = pageWith([SERIAL_A, SERIAL_B]);
  delete missing.db.history[missing.today()].tasks.a;
  missing.ctx.startTimer('b');
  assert.deepEqual(missing.alerts, []);
});

test('pause, reset and tick-off transitions', () => {
  const cases = [
    ['pause running', 'pauseTimer', { status: 'running', elapsedSeconds: 5 }, { status: 'paused', elapsedSeconds: 5 }],
    ['pause idle', 'pauseTimer', {}, { status: 'paused' }],
    ['pause completed', 'pauseTimer', { status: 'completed', completed: true }, { status: 'paused', completed: true }],
    ['reset', 'resetTimer', { status: 'running', elapsedSeconds: 99, completed: true, promptedEnd: true }, {}],
    ['tick off running', 'toggleComplete', { status: 'running', elapsedSeconds: 9, promptedEnd: true },
      { status: 'completed', completed: true, elapsedSeconds: 9, promptedEnd: true }],
    ['untick', 'toggleComplete', { status: 'completed', completed: true, elapsedSeconds: 9 }, { elapsedSeconds: 9 }],
    ['untick after the deadline dialog', 'toggleComplete', { status: 'idle', completed: true, promptedEnd: true }, { promptedEnd: true }],
  ];
  for (const [label, op, before, after] of cases) {
    const page = pageWith([SERIAL_A], { a: before });
    page.ctx[op]('a');
    assert.deepEqual(page.state('a'), dayState(after), label);
    assert.deepEqual(page.events, ['save:' + GUEST_KEY, 'render'], label);
    assert.equal(page.ctx.timerInterval, null, label + ': the interval is not touched');
  }
});

test('operations on an id that is not configured change nothing and only redraw', () => {
  for (const op of ['startTimer', 'pauseTimer', 'resetTimer', 'toggleComplete']) {
    const page = pageWith([SERIAL_A]);
    page.db.history[page.today()].tasks.gone = dayState({ status: 'running', elapsedSeconds: 4 });
    const before = plain(page.db);
    page.ctx[op]('gone');
    page.ctx[op](undefined);
    assert.deepEqual(plain(page.db), before, op);
    assert.deepEqual(page.events, ['render', 'render'], op);
  }
});

test('operations after the day key changed act on a new record for today', () => {
  for (const [op, status] of [['startTimer', 'running'], ['pauseTimer', 'paused'], ['resetTimer', 'idle'], ['toggleComplete', 'completed']]) {
    const page = pageWith([SERIAL_A, SERIAL_B], { a: { status: 'running', elapsedSeconds: 30 } }, { at: '2025-03-07T23:59:59Z' });
    page.clock.now += 1000;
    assert.equal(page.today(), '2025-03-08');
    page.ctx[op]('b');
    assert.deepEqual(page.alerts, [], op);
    assert.equal(page.state('b').status, status, op);
    assert.deepEqual(page.state('a'), dayState(), op + ': new day starts idle');
    assert.deepEqual(page.state('a', '2025-03-07'), dayState({ status: 'running', elapsedSeconds: 30 }), op);
    assert.ok(page.stored().history['2025-03-08'], op + ': the new record is saved');
  }
});

test('startInterval keeps exactly one interval', () => {
  const page = pageWith([SERIAL_A, PARALLEL_P]);
  page.ctx.startTimer('a');
  page.ctx.startTimer('p');
  page.ctx.startInterval();
  assert.equal(page.timers.size, 1);
  page.advance(500);
  page.ctx.startInterval(); // restarts the phase
  page.advance(999);
  assert.equal(page.state('a').elapsedSeconds, 0);
  page.advance(1);
  assert.equal(page.state('a').elapsedSeconds, 1);
  assert.equal(page.state('p').elapsedSeconds, 1);
});

test('tick: counts each running task once, saves and renders once per tick', () => {
  const page = pageWith([SERIAL_A, SERIAL_B, PARALLEL_P], { a: { status: 'running' }, b: { status: 'running' }, p: { status: 'running', completed: true } });
  page.ctx.startInterval();
  page.clearLog();
  page.advance(3000);
  // A record holding two running serial tasks counts both.
  for (const id of ['a', 'b', 'p']) assert.equal(page.state(id).elapsedSeconds, 3, id);
  // The first tick writes the whole record, the next ones only the seconds.
  assert.deepEqual(page.events, ['save:' + GUEST_KEY, 'render', ...Array(2).fill(['save:' + SECONDS_KEY, 'render']).flat()]);
  assert.equal(page.stored().history[page.today()].tasks.a.elapsedSeconds, 1);
  const reloaded = loadPage({ at: page.clock.now, storage: Object.fromEntries(page.storage.map) });
  for (const id of ['a', 'b', 'p']) assert.equal(reloaded.state(id).elapsedSeconds, 3, id);
});

test('tick: stops when nothing runs, without saving or rendering', () => {
  const page = pageWith([SERIAL_A]);
  page.ctx.startTimer('a');
  page.tick();
  page.ctx.toggleComplete('a');
  page.clearLog();
  page.tick();
  assert.deepEqual(page.events, ['interval:clear']);
  assert.equal(page.ctx.timerInterval, null);
  assert.equal(page.timers.size, 0);
  assert.deepEqual(page.state('a'), dayState({ status: 'completed', completed: true, elapsedSeconds: 1 }));
});

test('tick: a removed task stops counting and keeps its running state', () => {
  const page = pageWith([SERIAL_A, PARALLEL_P], { a: { status: 'running' }, p: { status: 'running' } });
  page.ctx.startInterval();
  page.tick();
  page.db.settings.tasks = [PARALLEL_P];
  page.tick();
  assert.deepEqual(page.state('a'), dayState({ status: 'running', elapsedSeconds: 1 }));
  assert.equal(page.state('p').elapsedSeconds, 2);
});

test('tick at 10:59:59 counts, at 11:00:00 pauses and prompts without counting', () => {
  for (const tz of ZONES) {
    const page = pageWith([taskDef('focus', '11:00', false, '09:00', '深度工作')], {}, { tz, at: '2025-03-07T10:59:58' });
    page.ctx.startTimer('focus');
    page.clearLog();
    page.tick();
    assert.equal(page.localTime(), '10:59:59', tz);
    assert.deepEqual(page.state('focus'), dayState({ status: 'running', elapsedSeconds: 1 }), tz);
    assert.deepEqual(page.events, ['save:' + SECONDS_KEY, 'render'], tz);

    page.clearLog();
    page.tick();
    assert.equal(page.localTime(), '11:00:00', tz);
    assert.deepEqual(page.state('focus'), dayState({ status: 'paused', elapsedSeconds: 1, promptedEnd: true }), tz);
    assert.deepEqual(page.deadlines, [['focus', '深度工作']], tz);
    // Nothing ran: the interval stops and the pause is not saved by the tick.
    assert.deepEqual(page.events, ['deadline:focus', 'interval:clear'], tz);
    assert.equal(page.stored().history[page.today()].tasks.focus.status, 'running', tz);
  }
});

test('tick after "continue": runs past the end without another prompt until a reset', () => {
  const page = pageWith([taskDef('focus', '11:00')], {}, { at: '2025-03-07T10:59:59' });
  const { ctx } = page;
  ctx.startTimer('focus');
  page.tick();
  assert.equal(page.deadlines.length, 1);
  // What the dialog's "continue" does.
  page.db.history[page.today()].tasks.focus.status = 'running';
  ctx.startInterval();
  page.advance(5000);
  assert.deepEqual(page.state('focus'), dayState({ status: 'running', elapsedSeconds: 5, promptedEnd: true }));
  assert.equal(page.deadlines.length, 1);
  ctx.resetTimer('focus');
  ctx.startTimer('focus');
  page.tick();
  assert.equal(page.deadlines.length, 2);
});

test('end times "", "00:00" and "24:00"', () => {
  const cases = [
    ['', '00:00:01', true],
    ['', '23:59:58', true],
    ['00:00', '00:00:00', true],
    ['24:00', '23:59:58', false],
    [undefined, '12:00:00', true],
  ];
  for (const tz of ZONES) {
    for (const [endTime, at, prompted] of cases) {
      const label = `${tz} end ${JSON.stringify(endTime)} at ${at}`;
      const page = pageWith([taskDef('t', endTime)], { t: { status: 'running' } }, { tz, at: '2025-03-07T' + at });
      page.ctx.startInterval();
      page.tick();
      assert.equal(page.state('t').promptedEnd, prompted, label);
      assert.equal(page.state('t').status, prompted ? 'paused' : 'running', label);
      assert.equal(page.state('t').elapsedSeconds, prompted ? 0 : 1, label);
    }
  }
});

test('two tasks reaching their end in one tick are both paused; the later is asked about last', () => {
  const tasks = [taskDef('first', '11:00', false, '09:00', '第一'), taskDef('mid', '23:00', true),
    taskDef('second', '11:00', true, '09:00', '第二')];
  const page = pageWith(tasks, { first: { status: 'running' }, mid: { status: 'running' }, second: { status: 'running' } },
    { tz: 'Asia/Shanghai', at: '2025-03-07T10:59:59' });
  page.ctx.startInterval();
  page.clearLog();
  page.tick();
  assert.deepEqual(page.deadlines, [['first', '第一'], ['second', '第二']]);
  for (const id of ['first', 'second']) {
    assert.deepEqual(page.state(id), dayState({ status: 'paused', promptedEnd: true }), id);
  }
  // The other running task still counted, so this tick saves and renders once.
  assert.equal(page.state('mid').elapsedSeconds, 1);
  assert.deepEqual(page.events, ['deadline:first', 'deadline:second', 'save:' + GUEST_KEY, 'render']);
});

test('a task running across local midnight stops at the change and the new day is drawn', () => {
  for (const [tz, start] of [['UTC', '2025-03-07T23:59:58'], ['Asia/Shanghai', '2025-03-07T23:59:58'],
    ['America/New_York', '2024-03-09T23:59:58'], ['America/New_York', '2024-11-02T23:59:58']]) {
    const page = pageWith([taskDef('night', '24:00', false, '00:00')], {}, { tz, at: start });
    const { ctx } = page;
    const day = start.slice(0, 10);
    ctx.startTimer('night');
    page.tick();
    assert.equal(page.state('night', day).elapsedSeconds, 1, tz);

    page.clearLog();
    page.tick(); // 00:00:00 local: the first tick of the new day
    assert.equal(page.localTime(), '00:00:00', tz);
    const next = page.today();
    assert.notEqual(next, day);
    assert.deepEqual(page.events, ['render', 'interval:clear'], 'the new day is drawn, nothing counted or saved');
    assert.equal(ctx.timerInterval, null);
    assert.deepEqual(page.state('night', next), dayState(), 'the new day starts stopped');
    assert.deepEqual(page.state('night', day), dayState({ status: 'running', elapsedSeconds: 1 }),
      'the earlier day keeps what was counted up to the change');
    page.advance(5000);
    assert.deepEqual(page.events, ['render', 'interval:clear']);
    // Stored: the record as the start saved it, the second counted beside it.
    assert.deepEqual(page.stored().history[day].tasks.night, dayState({ status: 'running', elapsedSeconds: 0 }));
    assert.deepEqual(plain(ctx.loadData()).history[day].tasks.night, dayState({ status: 'running', elapsedSeconds: 1 }));
  }
});

test('tick: unusable counters restart from 0 instead of turning into text', () => {
  const cases = [[undefined, 1], [null, 1], ['41', 42], ['x', 1], [7, 8]];
  for (const [stored, expected] of cases) {
    const page = pageWith([SERIAL_A], { a: { status: 'running', elapsedSeconds: stored } });
    page.ctx.startInterval();
    page.tick();
    assert.equal(page.state('a').elapsedSeconds, expected, JSON.stringify(stored));
  }
});

test('getSecondsFromTimeStr', () => {
  const { ctx } = loadPage();
  const cases = [
    ['', 0], [undefined, 0], [null, 0], ['00:00', 0], ['09:30', 34200], ['09:30:45', 34200],
    ['24:00', 86400], [9, 32400], ['9', 32400], ['10', 36000], ['ab:30', 1800], ['10:xx', 36000],
    ['23:59', 86340], [' 7:05', 25500],
  ];
  for (const [text, seconds] of cases) assert.equal(ctx.getSecondsFromTimeStr(text), seconds, JSON.stringify(text));
});

test('isTimeInSlot reads the local clock; both ends belong to the slot', () => {
  const cases = [
    ['09:00', '09:30', '08:59:59', false],
    ['09:00', '09:30', '09:00:00', true],
    ['09:00', '09:30', '09:30:00', true],
    ['09:00', '09:30', '09:30:01', false],
    ['09:30', '12:00', '09:30:00', true],
    ['22:00', '02:00', '23:00:00', false],
    ['22:00', '02:00', '01:00:00', false],
    ['', '09:30', '09:10:00', false],
    ['09:00', '', '09:10:00', false],
    [undefined, '09:30', '09:10:00', false],
  ];
  for (const tz of ZONES) {
    for (const [start, end, at, expected] of cases) {
      const page = loadPage({ tz, at: '2025-07-07T' + at });
      assert.equal(page.ctx.isTimeInSlot(start, end), expected, `${tz} ${start}-${end} at ${at}`);
    }
  }
});
