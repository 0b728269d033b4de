#!/usr/bin/env node
// Chromium's side of the rendering comparison: renders each state of
// states.js in Debian's Chromium at the window's size, with the page served by
// orvalen-serve and RECORD_FILE in local storage, and writes for each state
// OUT/chromium-STATE.png and, in OUT/layout.json, the boxes of the controls on
// top there and where to click to reach the state.
//   chromium.js OUT RECORD_FILE        (TZ names the zone, as for the app)
'use strict';
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { chromium } = require('@playwright/test');
const { GUEST_KEY } = require('../../harness/store.js');
const freePort = require('../../harness/free-port.js');
const states = require('./states.js');

const [out, recordFile] = process.argv.slice(2);
const root = path.resolve(__dirname, '../../..');
const WIDTH = 480;
const HEIGHT = 820;

// Boxes of the form controls and buttons that are on top at their centre,
// clipped to the scroll areas that hold them (in page pixels).
function controlBoxes() {
  const out = [];
  for (const el of document.querySelectorAll('button, input, select, textarea')) {
    let r = el.getBoundingClientRect();
    if (r.width < 2 || r.height < 2) continue;
    let box = { x: r.left, y: r.top, r: r.right, b: r.bottom };
    for (let p = el.parentElement; p; p = p.parentElement) {
      if (!/(auto|scroll|hidden)/.test(getComputedStyle(p).overflowY)) continue;
      const c = p.getBoundingClientRect();
      box = { x: Math.max(box.x, c.left), y: Math.max(box.y, c.top), r: Math.min(box.r, c.right), b: Math.min(box.b, c.bottom) };
    }
    box = { x: Math.max(0, box.x), y: Math.max(0, box.y), r: Math.min(innerWidth, box.r), b: Math.min(innerHeight, box.b) };
    if (box.r - box.x < 4 || box.b - box.y < 4) continue;
    const hit = document.elementFromPoint((box.x + box.r) / 2, (box.y + box.b) / 2);
    if (!hit || !(hit === el || el.contains(hit) || (hit.tagName === 'LABEL' && hit.contains(el)))) continue;
    const label = el.tagName.toLowerCase() + (el.type && el.tagName !== 'BUTTON' ? '[' + el.type + ']' : '') +
      (el.textContent.trim() ? ' "' + el.textContent.trim().slice(0, 12) + '"' : '');
    // Whole pixels inside the box, so edge pixels shared with the background are left out.
    const x = Math.ceil(box.x), y = Math.ceil(box.y);
    out.push({ label, x, y, w: Math.floor(box.r) - x, h: Math.floor(box.b) - y });
  }
  return out;
}

async function centreOf(page, text) {
  const el = page.locator('button:visible', { hasText: text }).first();
  const b = await el.boundingBox();
  if (!b) throw new Error(`no visible button "${text}"`);
  return { label: text, x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2) };
}

async function main() {
  const port = String(await freePort());
  const server = spawn(process.env.ORVALEN_SERVE || path.join(root, 'build/host/orvalen-serve'), ['--port', port], { stdio: 'ignore' });
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    // The interface language sets how time fields write a time: 24-hour, as the app's engine does.
    args: ['--lang=zh-CN', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
  try {
    const context = await browser.newContext({
      viewport: { width: WIDTH, height: HEIGHT }, deviceScaleFactor: 1, locale: 'zh-CN', timezoneId: process.env.TZ,
    });
    await context.addInitScript(({ key, text }) => {
      if (!sessionStorage.getItem('seeded')) { localStorage.setItem(key, text); sessionStorage.setItem('seeded', '1'); }
    }, { key: GUEST_KEY, text: fs.readFileSync(recordFile, 'utf8') });
    const page = await context.newPage();
    const alerts = [];
    page.on('dialog', (d) => { alerts.push(d.message()); d.accept(); });
    for (let i = 0; ; i++) {
      try { await page.goto(`http://127.0.0.1:${port}/dashboard.html`); break; } catch (e) {
        if (i > 50) throw e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    await page.waitForLoadState('load');
    const layout = [];
    for (const state of states) {
      const clicks = [];
      for (const text of state.clicks) {
        const c = await centreOf(page, text);
        clicks.push(c);
        await page.mouse.click(c.x, c.y);
      }
      // The pointer leaves the page's controls, as in the desktop test.
      await page.mouse.move(2, 2);
      await page.waitForTimeout(400);
      await page.screenshot({ path: path.join(out, `chromium-${state.name}.png`), animations: 'disabled' });
      layout.push({ name: state.name, clicks, boxes: await page.evaluate(controlBoxes) });
    }
    fs.writeFileSync(path.join(out, 'layout.json'), JSON.stringify({ width: WIDTH, height: HEIGHT, alerts, states: layout }, null, 1));
    await context.close();
  } finally {
    await browser.close();
    server.kill();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
