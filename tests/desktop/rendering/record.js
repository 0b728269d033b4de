#!/usr/bin/env node
// The record the rendering comparison starts from: the harness's running-task
// fixture plus a parallel task with a right-to-left name (and an unclosed
// override mark) that ran past its end, so the page opens with the deadline
// prompt; ticked off yesterday, so its card carries every kind of badge.
'use strict';
const { runningRecord, dayKey } = require('../../harness/store.js');

const record = runningRecord(4000);
const rtl = { id: 'rtl_task', name: '\u202Eقراءة الكتب', targetHours: 1, startTime: '08:00', endTime: '09:00', isParallel: true };
record.settings.tasks.splice(1, 0, rtl);
const today = dayKey(new Date());
const yesterday = dayKey(new Date(Date.now() - 86400000));
record.history[today].tasks[rtl.id] = { completed: false, elapsedSeconds: 1200, status: 'running', promptedEnd: false };
record.history[yesterday] = {
  notes: '',
  tasks: { [rtl.id]: { completed: true, elapsedSeconds: 3600, status: 'completed', promptedEnd: false } },
};
console.log(JSON.stringify(record));
