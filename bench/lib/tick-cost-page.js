// Body of an async function run in the dashboard page: for each history
// length, fills the record with four ticked-off tasks a day, then times ticks
// (a running task's second, the save and the render) and returns the figures.
const histories = [['1 day', 1], ['1 year', 365], ['3 years', 1095], ['5 years', 1826]];
const iterations = 100;
const rows = [];
for (const [label, days] of histories) {
  db.history = {};
  const now = Date.now();
  for (let d = days - 1; d >= 1; d--) {
    const key = new Date(now - d * 86400000).toLocaleDateString('sv-SE');  // local YYYY-MM-DD
    const tasks = {};
    for (const t of db.settings.tasks) {
      tasks[t.id] = { completed: true, elapsedSeconds: 3600 + d, status: 'completed', promptedEnd: false };
    }
    db.history[key] = { notes: d % 7 ? '' : '今天的复盘：专注两小时，阅读一小时。', tasks };
  }
  initTodayHistory();
  const state = db.history[getTodayStr()].tasks[db.settings.tasks[0].id];
  const times = [];
  for (let i = 0; i < iterations + 20; i++) {
    const t0 = performance.now();
    state.elapsedSeconds++;
    saveData();
    UI.render();
    if (i >= 20) times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  // WebKit's clock has about a millisecond of resolution: the mean over all
  // ticks is the finer figure, the 90th percentile shows the spread.
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  rows.push([label, Math.round(JSON.stringify(db).length * 2 / 1024), mean, times[Math.floor(times.length * 0.9)]]);
}
return rows.map(([label, kib, mean, p90]) =>
  `${label.padEnd(10)} ${String(kib).padStart(10)} ${mean.toFixed(2).padStart(9)} ${p90.toFixed(2).padStart(8)}`).join('\n');
