#!/usr/bin/env node
// The running card's pulse as the page steps it, beside the pulse-glow
// keyframes run as a CSS animation (2 s, ease), at rest, in the middle of the
// rise and at the peak. Both are drawn by Chromium on the same page, so the
// difference is the pulse's alone. Prints the largest difference of any
// channel of any pixel and writes, per state, the keyframes (left), the page's
// step (middle) and their difference amplified fifty times (right) to
// bench/screenshots/pulse-<state>.png.
//   node bench/pulse-look.js [--port P]
// Needs build/host/orvalen-serve (ORVALEN_SERVE names another) and ImageMagick.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync, execFileSync } = require('child_process');
const { chromium } = require('@playwright/test');

const root = path.resolve(__dirname, '..');
const i = process.argv.indexOf('--port');
const port = i > 0 ? Number(process.argv[i + 1]) : 18451;
const out = path.join(root, 'bench', 'screenshots');
// [name, time into the cycle in ms]: the page steps every 100 ms, so the
// first three are instants at which a step lands; "between" lies halfway
// between two steps of the steepest part of the rise, where a step lags the
// keyframes most.
const STATES = [['rest', 0], ['middle', 500], ['peak', 1000], ['between', 250]];

async function main() {
  const server = spawn(process.env.ORVALEN_SERVE || path.join(root, 'build/host/orvalen-serve'),
    ['--port', String(port)], { stdio: 'ignore' });
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'pulse-look-'));
  try {
    const context = await browser.newContext({ locale: 'zh-CN', timezoneId: 'UTC', viewport: { width: 480, height: 820 } });
    const page = await context.newPage();
    await page.clock.install({ time: new Date('2025-03-09T09:30:00Z') });
    for (let n = 0; ; n++) {
      try {
        await page.goto(`http://127.0.0.1:${port}/dashboard.html`);
        break;
      } catch (error) {
        if (n > 50) throw error;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    // One running card, in its slot.
    await page.evaluate(() => {
      db.settings.tasks[0].startTime = '00:00';
      db.settings.tasks[0].endTime = '24:00';
      startTimer(db.settings.tasks[0].id);
    });
    // Time moves only when this script moves it.
    await page.clock.pauseAt(new Date('2025-03-09T09:30:10Z'));
    const card = page.locator('#task-list > div').first();
    const box = await card.boundingBox();
    // The card and its widest glow (25px blur) around it.
    const clip = { x: Math.max(0, box.x - 30), y: Math.max(0, box.y - 30), width: box.width + 60, height: box.height + 60 };
    console.log('state    at ms   largest difference (0-255, any channel)');
    for (const [name, at] of STATES) {
      // The page's own step at that point of the cycle.
      const phase = await page.evaluate(() => performance.now() % 2000);
      // A few milliseconds past the instant: each step lands just after its 100 ms mark.
      await page.clock.runFor(Math.round((at - phase + 2000) % 2000) + 2005);
      const ours = path.join(tmp, `${name}-page.png`);
      await page.screenshot({ path: ours, clip });
      // The keyframes, as a CSS animation held at the same instant.
      await card.evaluate((el, ms) => {
        el.style.animation = 'pulse-glow 2s infinite';
        const a = el.getAnimations().find((x) => x.animationName === 'pulse-glow');
        a.pause();
        a.currentTime = ms + 5;
      }, at);
      const ref = path.join(tmp, `${name}-keyframes.png`);
      await page.screenshot({ path: ref, clip });
      await card.evaluate((el) => { el.style.animation = ''; });
      // PAE prints "absolute (fraction)"; the fraction times 255 is in 8-bit steps.
      const pae = spawnSync('compare', ['-metric', 'PAE', ref, ours, 'null:'], { encoding: 'utf8' }).stderr;
      const largest = Math.round(255 * Number((/\(([0-9.e-]+)\)/.exec(pae) || [0, NaN])[1]));
      const diff = path.join(tmp, `${name}-diff.png`);
      execFileSync('convert', [ref, ours, '-compose', 'difference', '-composite', '-evaluate', 'multiply', '50', diff]);
      const file = path.join(out, `pulse-${name}.png`);
      execFileSync('convert', [ref, ours, diff, '+append', file]);
      console.log(`${name.padEnd(8)} ${String(at).padStart(5)}   ${String(largest).padStart(3)}   ${path.relative(root, file)}`);
    }
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main().catch((error) => { console.error(error); process.exit(1); });
