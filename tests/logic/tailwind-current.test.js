// The committed utility sheet must be exactly what the pinned Tailwind makes
// from the page set as it stands: a class added to the page or the scripts
// without recompiling would silently have no style.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const root = path.resolve(__dirname, '../..');
const committed = path.join(root, 'app/css/tailwind.css');

function compile() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvalen-tailwind-'));
  try {
    const out = path.join(dir, 'tailwind.css');
    // Same command as `npm run css`, writing to a scratch file instead.
    execFileSync(process.execPath, [
      require.resolve('tailwindcss/lib/cli.js', { paths: [root] }),
      '-c', 'tailwind.config.js', '-i', 'tailwind.input.css', '-o', out, '--minify',
    ], { cwd: root, stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, BROWSERSLIST_IGNORE_OLD_DATA: '1' } });
    return fs.readFileSync(out, 'utf8');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function ruleFor(css, selector) {
  const at = css.indexOf(`${selector}{`);
  return at < 0 ? null : { at, body: css.slice(at, css.indexOf('}', at) + 1) };
}

test('app/css/tailwind.css is up to date with the page set', () => {
  const fresh = compile();
  const current = fs.readFileSync(committed, 'utf8');
  assert.ok(current === fresh,
    'app/css/tailwind.css is stale: the page set uses utility classes it lacks or no longer uses some it has. ' +
    'Run `npm run css` and commit app/css/tailwind.css.');
});

test('the compiled sheet keeps what the page relies on', () => {
  const css = fs.readFileSync(committed, 'utf8');
  // The task card's solid border comes from the base reset.
  assert.match(css, /\*,:after,:before\{box-sizing:border-box;border:0 solid/);
  // Dialog overlays carry both `flex` and `hidden`; with equal specificity the
  // later rule wins, so `hidden` must come after every display utility used there.
  const hidden = ruleFor(css, '.hidden');
  assert.ok(hidden, '.hidden is missing');
  assert.strictEqual(hidden.body, '.hidden{display:none}');
  for (const display of ['.flex', '.grid', '.block']) {
    const rule = ruleFor(css, display);
    assert.ok(rule, `${display} is missing`);
    assert.ok(rule.at < hidden.at, `${display} must come before .hidden`);
  }
  // Bracketed and opacity-suffixed classes of the document survive the scan.
  for (const cls of ['.max-h-\\[52vh\\]', '.max-h-\\[90vh\\]', '.text-\\[10px\\]', '.bg-white\\/5', '.hover\\:bg-white\\/15:hover']) {
    assert.ok(ruleFor(css, cls), `${cls} is missing`);
  }
});
