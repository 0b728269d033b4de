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
  // WebKit's clock has about a millisecond of resolution: ticks are timed in
  // batches of ten. The median batch is the steady tick (on a busy machine
  // the mean picks up time the page was not running); the mean over all of
  // them includes the two ticks that write the whole record.
  for (let i = 0; i < 20; i++) tick();
  const batches = [];
  for (let b = 0; b < iterations / 10; b++) {
    const t0 = performance.now();
    for (let i = 0; i < 10; i++) tick();
    batches.push((performance.now() - t0) / 10);
  }
  const times = batches;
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
  rows.push([label, Math.round(JSON.stringify(db).length * 2 / 1024), times[Math.floor(times.length / 2)], mean(times),
    mean(whole)]);
}
window.setInterval = realSetInterval;
return rows.map(([label, kib, median, mean, whole]) =>
  `${label.padEnd(10)} ${String(kib).padStart(10)} ${median.toFixed(2).padStart(10)} ${mean.toFixed(2).padStart(9)} ${whole.toFixed(2).padStart(13)}`).join('\n');
