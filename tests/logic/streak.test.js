// Completion streaks: local day keys, today not yet ticked off, the bound of
// 366, and a walk that visits every day key once across clock changes.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, record, taskDef, dayState, GUEST_KEY } = require('./load-page.js');

const DAY = 86400000;

// Day keys of UTC midnights (for building runs of dates) and of local dates
// (in the zone the last loadPage set).
function dayKey(ms) {
  return new Date(ms).toISOString().slice(0, 10);
}
function localKey(ms) {
  const d = new Date(ms);
  return [d.getFullYear(), d.getMonth() + 1, d.getDate()].map((n, i) => String(n).padStart(i ? 2 : 4, '0')).join('-');
}

// History in which `id` is ticked off on the listed day keys; `present`
// day keys get a record with no state for it.
function historyOf(id, ticked, present = []) {
  const history = {};
  for (const key of present) history[key] = { notes: '', tasks: { other: dayState({ completed: true }) } };
  for (const key of ticked) history[key] = { notes: '', tasks: { [id]: dayState({ completed: true }) } };
  return history;
}

// Day keys of `count` consecutive days ending at `lastKey`.
function run(lastKey, count) {
  const end = Date.parse(lastKey + 'T00:00:00Z');
  return Array.from({ length: count }, (_, i) => dayKey(end - i * DAY));
}

function streakAt(at, history, { tz = 'UTC', id = 't' } = {}) {
  const page = loadPage({ tz, at, storage: { [GUEST_KEY]: JSON.stringify(record({ tasks: [taskDef(id, '11:00')], history })) } });
  return page.ctx.calculateStreak(id);
}

test('streak cases', () => {
  const today = '2025-03-07';
  const cases = [
    ['no history', {}, 0],
    ['ticked off today only', historyOf('t', [today]), 1],
    ['today open, two days before', historyOf('t', ['2025-03-06', '2025-03-05'], [today, '2025-03-04']), 2],
    ['today missing, yesterday and the day before', historyOf('t', ['2025-03-06', '2025-03-05']), 2],
    ['neither today nor yesterday', historyOf('t', ['2025-03-05', '2025-03-04']), 0],
    ['today, gap, day before', historyOf('t', [today, '2025-03-05']), 1],
    ['a record without a state for the task ends it', historyOf('t', [today, '2025-03-05'], ['2025-03-06']), 1],
    ['a record without a task map ends it', { ...historyOf('t', [today, '2025-03-05']), '2025-03-06': { notes: '' } }, 1],
    ['completed running', { [today]: { tasks: { t: dayState({ completed: true, status: 'running' }) } } }, 1],
    ['completed idle after the dialog', { [today]: { tasks: { t: dayState({ completed: true, status: 'idle' }) } } }, 1],
    ['status alone does not count', { [today]: { tasks: { t: dayState({ status: 'completed', elapsedSeconds: 9 }) } } }, 0],
    ['400 days ending today', historyOf('t', run(today, 400)), 366],
    ['366 days ending today', historyOf('t', run(today, 366)), 366],
    ['365 days ending today', historyOf('t', run(today, 365)), 365],
    ['400 days ending yesterday, today open', historyOf('t', run('2025-03-06', 400), [today]), 366],
    ['across a leap day', historyOf('t', run('2024-03-02', 4)), 0],
  ];
  for (const [label, history, expected] of cases) {
    assert.equal(streakAt(today + 'T12:00:00Z', history), expected, label);
  }
  assert.equal(streakAt('2024-03-02T12:00:00Z', historyOf('t', run('2024-03-02', 4))), 4, 'leap day');
  assert.equal(streakAt('2025-01-01T12:00:00Z', historyOf('t', run('2025-01-01', 3))), 3, 'new year');
});

test('streaks change nothing and ignore unusable shapes', () => {
  const page = loadPage({ storage: { [GUEST_KEY]: JSON.stringify(record({ tasks: [taskDef('t', '11:00')], history: historyOf('t', ['2025-03-07']) })) } });
  const before = JSON.stringify(page.db);
  assert.equal(page.ctx.calculateStreak('t'), 1);
  assert.equal(page.ctx.calculateStreak('constructor'), 0);
  assert.equal(page.ctx.calculateStreak('unknown'), 0);
  assert.equal(JSON.stringify(page.db), before);
  page.db.history['2025-03-07'] = null;
  assert.equal(page.ctx.calculateStreak('t'), 0);
  page.db.history = [];
  assert.equal(page.ctx.calculateStreak('t'), 0);
});

test('Shanghai morning: ticked off at 07:00 counts for that local date all day', () => {
  const page = loadPage({ tz: 'Asia/Shanghai', at: '2025-03-08T07:00:00' });
  const { ctx } = page;
  ctx.initTodayHistory();
  ctx.toggleComplete('focus_work');
  assert.equal(page.state('focus_work', '2025-03-08').completed, true);
  assert.equal(ctx.calculateStreak('focus_work'), 1);

  for (const at of ['2025-03-08T07:59:59', '2025-03-08T08:00:00', '2025-03-08T23:59:59']) {
    page.clock.now = Date.parse(at);
    assert.equal(ctx.getTodayStr(), '2025-03-08', at);
    ctx.initTodayHistory();
    assert.equal(page.state('focus_work').completed, true, 'still done at ' + at);
    assert.equal(ctx.calculateStreak('focus_work'), 1, at);
  }
  page.clock.now = Date.parse('2025-03-09T00:00:00');
  assert.equal(ctx.getTodayStr(), '2025-03-09');
  assert.equal(ctx.calculateStreak('focus_work'), 1, 'yesterday still counts, today open');
  ctx.initTodayHistory();
  ctx.toggleComplete('focus_work');
  assert.equal(ctx.calculateStreak('focus_work'), 2);
});

test('America/New_York 2024 clock changes: each day key once', () => {
  // The days of both changes (10 March, 3 November) are one key each.
  const spring = historyOf('t', ['2024-03-11', '2024-03-10', '2024-03-09'], ['2024-03-08']);
  assert.equal(streakAt('2024-03-11T00:30:00', spring, { tz: 'America/New_York' }), 3);
  assert.equal(streakAt('2024-03-11T23:30:00', spring, { tz: 'America/New_York' }), 3);
  const fall = historyOf('t', ['2024-11-04', '2024-11-03', '2024-11-02'], ['2024-11-01']);
  assert.equal(streakAt('2024-11-04T00:30:00', fall, { tz: 'America/New_York' }), 3);
  assert.equal(streakAt('2024-11-04T23:30:00', fall, { tz: 'America/New_York' }), 3);

  // Every half hour of the days around each change, against a long unbroken run.
  const page = loadPage({
    tz: 'America/New_York',
    storage: { [GUEST_KEY]: JSON.stringify(record({ tasks: [taskDef('t', '11:00')], history: historyOf('t', run('2024-12-31', 400)) })) },
  });
  const first = Date.parse('2024-12-31T00:00:00Z') - 399 * DAY;
  for (const day of ['2024-03-09', '2024-03-10', '2024-03-11', '2024-11-02', '2024-11-03', '2024-11-04']) {
    for (let minutes = 0; minutes < 24 * 60; minutes += 30) {
      page.clock.now = Date.parse(`${day}T00:00:00`) + minutes * 60000;
      assert.equal(page.today(), localKey(page.clock.now));
      const expected = Math.min(366, (Date.parse(localKey(page.clock.now)) - first) / DAY + 1);
      assert.equal(page.ctx.calculateStreak('t'), expected, new Date(page.clock.now).toISOString());
    }
  }
});

test('a long walk in every zone is bounded by 366', () => {
  for (const tz of ['UTC', 'Asia/Shanghai', 'America/New_York']) {
    assert.equal(streakAt('2024-11-04T19:30:00', historyOf('t', run('2024-11-05', 400)), { tz }), 366, tz);
    assert.equal(streakAt('2024-11-05T12:00:00Z', historyOf('t', run('2024-11-05', 400)), { tz }), 366, tz);
  }
});
