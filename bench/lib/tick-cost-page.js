// Body of an async function run in the dashboard page: for each history
// length, fills the record with four ticked-off tasks a day, then times the
// page's own tick (a running task's second, what it stores, the render) and
// returns the figures. The tick is taken from the interval the page starts.
const histories = [['1 day', 1], ['1 year', 365], ['3 years', 1095], ['5 years', 1826]];
const iterations = 120;
const realSetInterval = window.setInterval;
let tick = null;
window.setInterval = (fn) => { tick = fn; return 0; };
const running = db.settings.tasks[0];
running.startTime = '00:00';
running.endTime = '24:00';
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
  startTimer(running.id);
  const times = [];
  for (let i = 0; i < iterations + 20; i++) {
    const t0 = performance.now();
    tick();
    if (i >= 20) times.push(performance.now() - t0);
  }
  pauseTimer(running.id);
  // The save every operation other than the tick makes, with the render.
  const whole = [];
  for (let i = 0; i < 20; i++) {
    const t0 = performance.now();
    saveData();
    UI.render();
    whole.push(performance.now() - t0);
  }
  const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
  times.sort((a, b) => a - b);
  // WebKit's clock has about a millisecond of resolution: the mean over all
  // ticks is the finer figure, the 90th percentile shows the spread.
  rows.push([label, Math.round(JSON.stringify(db).length * 2 / 1024), mean(times), times[Math.floor(times.length * 0.9)],
    times[times.length - 1], mean(whole)]);
}
window.setInterval = realSetInterval;
return rows.map(([label, kib, mean, p90, max, whole]) =>
  `${label.padEnd(10)} ${String(kib).padStart(10)} ${mean.toFixed(2).padStart(9)} ${p90.toFixed(2).padStart(8)} ${max.toFixed(2).padStart(8)} ${whole.toFixed(2).padStart(13)}`).join('\n');
