#!/usr/bin/env node
// Cost of one tick of the dashboard (save the whole record, then render the
// panel) in Chromium, for four tasks and histories of growing length.
//
//   node bench/tick-cost.js [--iterations N] [--port P]
//
// Serves the page with build/host/orvalen-serve (build it first with
// scripts/build.sh; ORVALEN_SERVE names another binary) and prints the median and 90th percentile per tick.
// Prints figures only; it asserts nothing.
const path = require('path');
const { spawn } = require('child_process');
const { chromium } = require('@playwright/test');

const root = path.resolve(__dirname, '..');
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 && process.argv[i + 1] ? Number(process.argv[i + 1]) : fallback;
};
const iterations = arg('--iterations', 300);
const port = arg('--port', 14290);
const histories = [['1 day', 1], ['1 year', 365], ['3 years', 3 * 365], ['5 years', 5 * 365]];

async function waitForServer(url, ms) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const res = await fetch(url);
      if (res.ok) return;
    } catch (e) { /* not up yet */ }
    if (Date.now() > end) throw new Error(`no answer from ${url}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function main() {
  const server = spawn(process.env.ORVALEN_SERVE || path.join(root, 'build/host/orvalen-serve'), ['--port', String(port)], { stdio: 'ignore' });
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
  try {
    await waitForServer(`http://127.0.0.1:${port}/dashboard.html`, 10000);
    console.log(`tick = saveData() + UI.render(), four tasks, ${iterations} ticks each`);
    console.log('history    record KiB   median ms   p90 ms');
    for (const [label, days] of histories) {
      const context = await browser.newContext({ locale: 'zh-CN', timezoneId: 'UTC' });
      const page = await context.newPage();
      await page.goto(`http://127.0.0.1:${port}/dashboard.html`);
      const r = await page.evaluate(({ days, iterations }) => {
        // Every task ticked off every day, so each streak walks its full length.
        const now = Date.now();
        for (let d = 0; d < days; d++) {
          const key = new Date(now - d * 86400000).toISOString().slice(0, 10);
          const tasks = {};
          for (const t of db.settings.tasks) {
            tasks[t.id] = { completed: true, elapsedSeconds: 3600 + d, status: 'completed', promptedEnd: false };
          }
          db.history[key] = { notes: d % 7 ? '' : '今天的复盘：专注两小时，阅读一小时。', tasks };
        }
        const times = [];
        for (let i = 0; i < iterations + 20; i++) {
          const t0 = performance.now();
          saveData();
          UI.render();
          const t1 = performance.now();
          if (i >= 20) times.push(t1 - t0);
        }
        times.sort((a, b) => a - b);
        return {
          kib: JSON.stringify(db).length * 2 / 1024,
          median: times[Math.floor(times.length / 2)],
          p90: times[Math.floor(times.length * 0.9)],
        };
      }, { days, iterations });
      console.log(`${label.padEnd(10)} ${r.kib.toFixed(0).padStart(10)} ${r.median.toFixed(3).padStart(11)} ${r.p90.toFixed(3).padStart(8)}`);
      await context.close();
    }
  } finally {
    await browser.close();
    server.kill();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
