#!/usr/bin/env node
// Compares the real window's screenshot of a state with Chromium's, inside
// the boxes of the controls (layout.json from chromium.js).
//   compare.js OUT STATE [X Y W H]   checks OUT/webkit-STATE.png against
//                                    OUT/chromium-STATE.png, leaving out the
//                                    given rectangle (an alert box over the page)
//   compare.js clicks OUT STATE      prints "x y" of each click leading to STATE
//
// Known engine differences it allows for: glyphs are anti-aliased and hinted
// differently and may sit a pixel apart; edges of rounded corners blend
// differently; line boxes differ by a fraction of a pixel, which adds up down
// the page, so a control may sit a few pixels from where Chromium put it
// (the box is looked for within SHIFT pixels). So each box is compared
// twice, coarsely: by its mean colour (a control drawn light instead of dark
// moves it by far more than text does) and block by block, 4 x 4 pixel means
// (a control's shape, fill or border drawn differently shows; a glyph's
// anti-aliasing does not).
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const MAX_MEAN = 20;   // per channel, 0-255
const MAX_BLOCKS = 24; // mean over blocks of the largest channel difference
const BLOCK = 4;
const SHIFT = { x: 3, y: 6 };

function pixels(file, width, height) {
  const raw = execFileSync('convert', [file, '-alpha', 'off', '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
  if (raw.length !== width * height * 3) throw new Error(`${file}: not ${width} x ${height}`);
  return raw;
}

// Figures for the box of b (Chromium) against the same box of a moved by
// (dx, dy).
function boxFigures(a, b, width, box, dx, dy) {
  const mean = (img, ox, oy) => {
    const s = [0, 0, 0];
    for (let y = box.y; y < box.y + box.h; y++) {
      for (let x = box.x; x < box.x + box.w; x++) for (let c = 0; c < 3; c++) s[c] += img[((y + oy) * width + x + ox) * 3 + c];
    }
    return s.map((v) => v / (box.w * box.h));
  };
  const ma = mean(a, dx, dy);
  const mb = mean(b, 0, 0);
  const meanDiff = Math.max(...ma.map((v, c) => Math.abs(v - mb[c])));
  let blocks = 0;
  let sum = 0;
  for (let by = box.y; by + BLOCK <= box.y + box.h; by += BLOCK) {
    for (let bx = box.x; bx + BLOCK <= box.x + box.w; bx += BLOCK) {
      let worst = 0;
      for (let c = 0; c < 3; c++) {
        let d = 0;
        for (let y = by; y < by + BLOCK; y++) {
          for (let x = bx; x < bx + BLOCK; x++) d += a[((y + dy) * width + x + dx) * 3 + c] - b[(y * width + x) * 3 + c];
        }
        worst = Math.max(worst, Math.abs(d) / (BLOCK * BLOCK));
      }
      sum += worst;
      blocks++;
    }
  }
  return { meanDiff, blockDiff: blocks ? sum / blocks : 0, dx, dy };
}

// The best match within the allowed shift (kept inside the picture).
function bestFigures(a, b, width, height, box) {
  let best = null;
  for (let dy = -SHIFT.y; dy <= SHIFT.y; dy++) {
    if (box.y + dy < 0 || box.y + box.h + dy > height) continue;
    for (let dx = -SHIFT.x; dx <= SHIFT.x; dx++) {
      if (box.x + dx < 0 || box.x + box.w + dx > width) continue;
      const f = boxFigures(a, b, width, box, dx, dy);
      if (!best || f.blockDiff + f.meanDiff < best.blockDiff + best.meanDiff) best = f;
    }
  }
  return best;
}

function overlaps(box, r) {
  return r && box.x < r.x + r.w && r.x < box.x + box.w && box.y < r.y + r.h && r.y < box.y + box.h;
}

function main() {
  const args = process.argv.slice(2);
  if (args[0] === 'clicks') {
    const layout = JSON.parse(fs.readFileSync(path.join(args[1], 'layout.json'), 'utf8'));
    const state = layout.states.find((s) => s.name === args[2]);
    for (const c of state.clicks) console.log(c.x, c.y);
    return 0;
  }
  const [out, name, ...rect] = args;
  const layout = JSON.parse(fs.readFileSync(path.join(out, 'layout.json'), 'utf8'));
  const state = layout.states.find((s) => s.name === name);
  const skip = rect.length === 4 ? { x: +rect[0], y: +rect[1], w: +rect[2], h: +rect[3] } : null;
  const { width, height } = layout;
  const chromiumShot = pixels(path.join(out, `chromium-${name}.png`), width, height);
  const webkitShot = pixels(path.join(out, `webkit-${name}.png`), width, height);
  let failed = 0;
  let compared = 0;
  const lines = [];
  for (const box of state.boxes) {
    if (overlaps(box, skip)) continue;
    compared++;
    const f = bestFigures(webkitShot, chromiumShot, width, height, box);
    const bad = f.meanDiff > MAX_MEAN || f.blockDiff > MAX_BLOCKS;
    if (bad) failed++;
    lines.push(`${bad ? 'DIFFERS' : 'ok     '} ${name} ${box.label} at ${box.x},${box.y} ${box.w}x${box.h}: ` +
      `mean ${f.meanDiff.toFixed(1)}, blocks ${f.blockDiff.toFixed(1)} (moved ${f.dx},${f.dy})`);
  }
  console.log(lines.join('\n'));
  if (compared === 0) { console.log(`${name}: no control to compare`); return 1; }
  return failed ? 1 : 0;
}

process.exit(main());
