#!/usr/bin/env node
// Cost of one tick of the dashboard (a running task's second, what it stores,
// then the render of the panel) in Chromium, for four tasks and histories of
// growing length, beside a whole save with a render. Runs bench/lib/tick-cost-page.js, the same
// page script that bench/tick-cost-webkit.sh runs in WebKitGTK, so both
// engines time the same work.
//
//   node bench/tick-cost.js [--port P]
//
// Serves the page with build/host/orvalen-serve (build it first with
// scripts/build.sh; ORVALEN_SERVE names another binary). Prints figures only.
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { chromium } = require('@playwright/test');

const root = path.resolve(__dirname, '..');
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 && process.argv[i + 1] ? Number(process.argv[i + 1]) : fallback;
};
const port = arg('--port', 14290);
const script = fs.readFileSync(path.join(__dirname, 'lib/tick-cost-page.js'), 'utf8');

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
    const url = `http://127.0.0.1:${port}/dashboard.html`;
    await waitForServer(url, 10000);
    const context = await browser.newContext({ locale: 'zh-CN', timezoneId: 'UTC' });
    const page = await context.newPage();
    await page.goto(url);
    console.log('one tick in Chromium, four tasks, 120 ticks each');
    console.log('history    record KiB  median ms   mean ms  whole save ms');
    console.log(await page.evaluate(`(async () => {\n${script}\n})()`));
    await context.close();
  } finally {
    await browser.close();
    server.kill();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
