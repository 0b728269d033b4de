#!/usr/bin/env node
// Seeds and reads the app's local storage on disk: an SQLite file with the
// table ItemTable(key TEXT, value BLOB), values stored as UTF-16LE.
//   store.js path DATA_HOME                  prints the storage file path
//   store.js seed DATA_HOME RECORD_FILE      stores the record (guest key)
//   store.js read DATA_HOME                  prints the stored guest record
//   store.js running-record [SECONDS]        prints a record whose first task
//                                            runs now, inside its slot
//   store.js history-record DAYS             the same with DAYS of history
// Uses the sqlite3 command-line tool only.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const GUEST_KEY = 'dayloom_v16_guest_data';
const dbPath = (dataHome) =>
  path.join(dataHome, 'app.orvalen.dashboard', 'localstorage', 'orvalen_orvalen.localhost_0.localstorage');

function sqlite(file, sql, readonly) {
  const args = readonly ? ['-readonly', file, sql] : [file, sql];
  return execFileSync('sqlite3', args, { encoding: 'utf8' });
}

function seed(dataHome, text) {
  const file = dbPath(dataHome);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const hex = Buffer.from(text, 'utf16le').toString('hex');
  sqlite(file,
    'CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);' +
    `INSERT INTO ItemTable VALUES ('${GUEST_KEY}', X'${hex}');`);
}

function read(dataHome) {
  const file = dbPath(dataHome);
  if (!fs.existsSync(file)) return null;
  const hex = sqlite(file, `SELECT hex(value) FROM ItemTable WHERE key = '${GUEST_KEY}';`, true).trim();
  return hex ? Buffer.from(hex, 'hex').toString('utf16le') : null;
}

const pad = (n) => String(n).padStart(2, '0');
const dayKey = (d) => d.toISOString().split('T')[0];

// Four tasks like the default set; the first one's slot spans the whole
// local day around now, so it is current and running for hours.
function tasks() {
  return [
    { id: 'focus_work', name: '深度工作', targetHours: 2, startTime: '00:00', endTime: '23:59', isParallel: false },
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
  if (running) out.focus_work = { completed: false, elapsedSeconds: seconds, status: 'running', promptedEnd: false };
  return out;
}

function runningRecord(seconds = 0, historyDays = 0) {
  const now = new Date();
  const local = now.getHours() * 60 + now.getMinutes();
  if (local >= 23 * 60 + 50) throw new Error('too close to local midnight for a running slot; try again later');
  const history = {};
  for (let i = historyDays; i >= 1; i--) {
    const d = new Date(now.getTime() - i * 86400000);
    const states = dayStates(false, 0);
    for (const [id, s] of Object.entries(states)) {
      s.completed = (i + id.length) % 3 !== 0;
      s.status = s.completed ? 'completed' : 'idle';
      s.elapsedSeconds = 1800 + ((i * 37 + id.length * 101) % 5400);
    }
    history[dayKey(d)] = { notes: `第${i}天的复盘笔记`, tasks: states };
  }
  history[dayKey(now)] = { notes: '', tasks: dayStates(true, seconds) };
  return {
    settings: { role: 'general', tasks: tasks(), account: { username: '', passwordHash: '' } },
    history,
  };
}

if (require.main === module) {
  const [cmd, a, b] = process.argv.slice(2);
  switch (cmd) {
    case 'path': console.log(dbPath(a)); break;
    case 'seed': seed(a, fs.readFileSync(b, 'utf8')); break;
    case 'read': { const t = read(a); if (t !== null) console.log(t); else process.exit(3); break; }
    case 'running-record': console.log(JSON.stringify(runningRecord(Number(a || 0)))); break;
    case 'history-record': console.log(JSON.stringify(runningRecord(0, Number(a || 0)))); break;
    default: console.error('usage: store.js path|seed|read|running-record|history-record ...'); process.exit(2);
  }
}

module.exports = { dbPath, seed, read, runningRecord, GUEST_KEY };
