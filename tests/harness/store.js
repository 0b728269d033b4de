#!/usr/bin/env node
// The app's stored record, as every test and benchmark sees it: the storage
// keys, where WebKit keeps the page origin's local storage under a data home
// and in what schema, and the records the desktop checks start from.
//
// WebKit keeps local storage in an SQLite file (table ItemTable, values as
// UTF-16LE) and accepts a file created with the same schema before the app's
// first start. Only the sqlite3 command-line tool is used.
//
//   store.js path DATA_HOME                 the storage file
//   store.js seed DATA_HOME FILE|- [KEY]    stores the text of FILE (or stdin)
//   store.js read DATA_HOME [KEY]           prints the stored text (status 3: none)
//   store.js elapsed DATA_HOME [TASK_ID [record]]
//                                           today's seconds of a task (the running one)
//                                           as the next start loads them: the page's
//                                           own loadData() run in node, which puts the
//                                           seconds saved beside the record into it;
//                                           with "record", in the record key alone
//   store.js wait-change DATA_HOME [LIMIT_S] waits until that count changes and
//                                           prints "epoch_ms seconds" (status 1: timeout)
//   store.js running-record [SECONDS]       a record whose first task runs now, in its slot
//   store.js history-record DAYS [SECONDS]  the same with DAYS of earlier history
// KEY defaults to the guest key.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const GUEST_KEY = 'dayloom_v16_guest_data';
const USER_PREFIX = 'dayloom_v16_user_';
const LAST_KEY = 'dayloom_v16_last_key';  // the storage key saved last
// Where the page keeps the seconds that ticks count between whole saves.
const SECONDS_KEY = 'orvalen_tick_seconds';
const APP_ID = 'app.orvalen.dashboard';
const STORAGE_FILE = 'orvalen_orvalen.localhost_0.localstorage';
const SCHEMA = 'CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);';

const dbPath = (dataHome) => path.join(dataHome, APP_ID, 'localstorage', STORAGE_FILE);
const sqlQuote = (text) => `'${String(text).replace(/'/g, "''")}'`;

// The statement goes in on standard input: a record of years is too long
// for a command line. A read waits out the app's own writes.
function sqlite(file, sql, readonly) {
  const args = ['-cmd', '.timeout 5000', ...(readonly ? ['-readonly', file] : [file])];
  return execFileSync('sqlite3', args, { input: sql, encoding: 'utf8', maxBuffer: 64 << 20 });
}

function seed(dataHome, text, key = GUEST_KEY) {
  const file = dbPath(dataHome);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const hex = Buffer.from(text, 'utf16le').toString('hex');
  sqlite(file, `${SCHEMA} INSERT INTO ItemTable VALUES (${sqlQuote(key)}, X'${hex}');`);
}

// Read-only: the app's network process holds the file open while it runs.
function read(dataHome, key = GUEST_KEY) {
  const file = dbPath(dataHome);
  if (!fs.existsSync(file)) return null;
  const hex = sqlite(file, `SELECT hex(value) FROM ItemTable WHERE key = ${sqlQuote(key)};`, true).trim();
  return hex ? Buffer.from(hex, 'hex').toString('utf16le') : null;
}

// The day key of an instant, as the page forms it: the local date.
const dayKey = (d) => d.toLocaleDateString('sv-SE');

// Four tasks like the default set. The first one's slot spans the whole
// local day, so it is current and can run for hours; the desktop harness
// runs the app in a zone where it is about noon, so that holds at any hour.
const RUNNING_TASK = 'focus_work';
function tasks() {
  return [
    { id: RUNNING_TASK, name: '深度工作', targetHours: 2, startTime: '00:00', endTime: '23:59', isParallel: false },
    { id: 'reading', name: '阅读学习', targetHours: 1, startTime: '14:00', endTime: '15:00', isParallel: false },
    { id: 'exercise', name: '身体锻炼', targetHours: 1, startTime: '16:00', endTime: '17:00', isParallel: true },
    { id: 'review', name: '复盘总结', targetHours: 0.5, startTime: '21:00', endTime: '21:30', isParallel: false },
  ];
}

function dayStates(running, seconds) {
  const out = {};
  for (const t of tasks()) {
    out[t.id] = { completed: false, elapsedSeconds: 0, status: 'idle', promptedEnd: false };
  }
  if (running) out[RUNNING_TASK] = { completed: false, elapsedSeconds: seconds, status: 'running', promptedEnd: false };
  return out;
}

function runningRecord(seconds = 0, historyDays = 0) {
  const now = new Date();
  if (now.getHours() * 60 + now.getMinutes() >= 23 * 60 + 50) {
    throw new Error('too close to local midnight for a running slot (set TZ as the desktop harness does)');
  }
  const history = {};
  for (let i = historyDays; i >= 1; i--) {
    const states = dayStates(false, 0);
    for (const [id, s] of Object.entries(states)) {
      s.completed = (i + id.length) % 3 !== 0;
      s.status = s.completed ? 'completed' : 'idle';
      s.elapsedSeconds = 1800 + ((i * 37 + id.length * 101) % 5400);
    }
    history[dayKey(new Date(now.getTime() - i * 86400000))] = { notes: `第${i}天的复盘笔记`, tasks: states };
  }
  history[dayKey(now)] = { notes: '', tasks: dayStates(true, seconds) };
  return {
    settings: { role: 'general', tasks: tasks(), account: { username: '', passwordHash: '' } },
    history,
  };
}

// Every stored item, key -> text.
function readAll(dataHome) {
  const file = dbPath(dataHome);
  if (!fs.existsSync(file)) return {};
  const items = {};
  for (const line of sqlite(file, 'SELECT hex(key), hex(value) FROM ItemTable;', true).split('\n')) {
    const [k, v] = line.split('|');
    if (k) items[Buffer.from(k, 'hex').toString('utf8')] = Buffer.from(v || '', 'hex').toString('utf16le');
  }
  return items;
}

// The record the page's own loadData() makes of what is stored.
function loaded(dataHome) {
  const { loadPage } = require('../logic/load-page.js');
  const tz = process.env.TZ;
  try {
    return JSON.parse(JSON.stringify(loadPage({ at: Date.now(), tz, storage: readAll(dataHome) }).db));
  } finally {
    if (tz === undefined) delete process.env.TZ; else process.env.TZ = tz;
  }
}

// Today's elapsed seconds of a task, as the next start loads them (or in
// the record key alone), or null.
function elapsed(dataHome, taskId = RUNNING_TASK, recordOnly = false) {
  try {
    const record = recordOnly ? JSON.parse(read(dataHome)) : loaded(dataHome);
    const s = record.history[dayKey(new Date())].tasks[taskId].elapsedSeconds;
    return typeof s === 'number' ? s : null;
  } catch (e) {
    return null;
  }
}

// Polls that count every 30 ms; prints "epoch_ms seconds" when it changes.
function waitChange(dataHome, limitSeconds) {
  const before = elapsed(dataHome);
  const until = Date.now() + limitSeconds * 1000;
  while (Date.now() < until) {
    const now = elapsed(dataHome);
    if (now !== null && now !== before) {
      console.log(`${Date.now()} ${now}`);
      return true;
    }
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 30);
  }
  return false;
}

// Before the command line runs: loading the page requires this module again.
module.exports = {
  GUEST_KEY, USER_PREFIX, LAST_KEY, SECONDS_KEY, RUNNING_TASK, dayKey, dbPath, seed, read, readAll, loaded, elapsed, runningRecord, tasks,
};

if (require.main === module) {
  const [cmd, a, b, c] = process.argv.slice(2);
  switch (cmd) {
    case 'path': console.log(dbPath(a)); break;
    case 'seed': seed(a, fs.readFileSync(b === '-' ? 0 : b, 'utf8'), c || GUEST_KEY); break;
    case 'read': { const t = read(a, b || GUEST_KEY); if (t === null) process.exit(3); console.log(t); break; }
    case 'elapsed': { const e = elapsed(a, b || RUNNING_TASK, c === 'record'); if (e === null) process.exit(3); console.log(e); break; }
    case 'wait-change': if (!waitChange(a, Number(b || 30))) process.exit(1); break;
    case 'running-record': console.log(JSON.stringify(runningRecord(Number(a || 0)))); break;
    case 'history-record': console.log(JSON.stringify(runningRecord(Number(b || 0), Number(a || 0)))); break;
    default:
      console.error('usage: store.js path|seed|read|elapsed|wait-change|running-record|history-record ...');
      process.exit(2);
  }
}
