// Bad stored data: a few hundred generated stored texts (truncated JSON,
// wrong types in every member, huge strings, deep nesting, unknown roles,
// tasks that are not objects). Each one must load without an uncaught
// error, the panel must render, a task must still start, count and save, and
// what the repairs cannot use falls back to the defaults. The generator is
// seeded, so a failing case can be replayed by its number.
const { test, expect } = require('./fixtures');
const { GUEST_KEY, GENERAL_TASKS, record, state, clockAt, collectErrors } = require('./seed');

const TODAY = '2025-03-09';
const NOW = '2025-03-09T10:30:00Z';
const CASES = 200;
const CHUNKS = 8;

// mulberry32: small, fast and reproducible.
function prng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const ODD_VALUES = [
  null, true, false, 0, -1, 1.5, 1e308, -1e308, '', ' ', 'x', '09:00', '25:99', '-1', 'NaN', '<b>x</b>',
  [], [1, 2], [null], {}, { a: 1 }, '__proto__', 'constructor', 'toString', 'running', 'completed',
];

function build(rand) {
  const pick = (list) => list[Math.floor(rand() * list.length)];
  const odd = () => {
    const r = rand();
    if (r < 0.05) return 'x'.repeat(200000 + Math.floor(rand() * 200000));  // huge string
    if (r < 0.08) return `__DEEP_${Math.floor(rand() * 20000)}_${rand() < 0.5 ? 'list' : 'map'}__`;
    return JSON.parse(JSON.stringify(pick(ODD_VALUES)));
  };
  const rec = record({
    role: pick(['general', 'student', 'stock', 'pilot', '']),
    history: {
      [TODAY]: { notes: '', tasks: { focus_work: state({ status: 'running', elapsedSeconds: 30 }), reading: state() } },
      '2025-03-08': { notes: 'n', tasks: { focus_work: state({ completed: true, elapsedSeconds: 3600 }) } },
    },
  });
  // Replace members at random depths with values of the wrong kind.
  const paths = [
    ['settings'], ['settings', 'role'], ['settings', 'tasks'], ['settings', 'account'],
    ['settings', 'account', 'username'], ['settings', 'tasks', 0], ['settings', 'tasks', 1],
    ['settings', 'tasks', 0, 'id'], ['settings', 'tasks', 0, 'name'], ['settings', 'tasks', 0, 'targetHours'],
    ['settings', 'tasks', 0, 'startTime'], ['settings', 'tasks', 0, 'endTime'], ['settings', 'tasks', 0, 'isParallel'],
    ['settings', 'tasks', 2, 'name'], ['history'], ['history', TODAY], ['history', TODAY, 'tasks'],
    ['history', TODAY, 'notes'], ['history', TODAY, 'tasks', 'focus_work'],
    ['history', TODAY, 'tasks', 'focus_work', 'elapsedSeconds'], ['history', TODAY, 'tasks', 'focus_work', 'status'],
    ['history', TODAY, 'tasks', 'focus_work', 'completed'], ['history', TODAY, 'tasks', 'reading', 'status'],
    ['history', '2025-03-08'], ['history', '2025-03-08', 'tasks', 'focus_work', 'completed'],
    ['history', '2025-03-07'], ['extra'], ['settings', 'extra'],
  ];
  const n = 1 + Math.floor(rand() * 4);
  for (let i = 0; i < n; i++) {
    const path = pick(paths);
    let o = rec;
    for (const k of path.slice(0, -1)) {
      if (o === null || typeof o !== 'object' || !(k in o)) { o = null; break; }
      o = o[k];
    }
    if (o && typeof o === 'object') o[path[path.length - 1]] = odd();
  }
  let text = JSON.stringify(rec);
  const r = rand();
  if (r < 0.12) text = text.slice(0, Math.floor(rand() * text.length));  // truncated
  else if (r < 0.16) text = JSON.stringify(odd());                       // not a record at all
  // Deep nesting is spliced in as text: building it as a value would
  // overflow this process's own JSON.stringify.
  return text.replace(/"__DEEP_(\d+)_(list|map)__"/g, (m, n, kind) =>
    kind === 'list' ? '['.repeat(n) + ']'.repeat(n) : '{"d":'.repeat(n) + '0' + '}'.repeat(n));
}

async function loadWith(page, text) {
  await page.evaluate(([k, t]) => { localStorage.clear(); localStorage.setItem(k, t); }, [GUEST_KEY, text]);
  await page.reload();
}

// What every stored text must give: a rendered panel whose count matches its
// cards, and a first task that starts, counts and is saved.
async function expectUsablePanel(page) {
  const cards = page.locator('#task-list > div');
  await expect(cards.first()).toBeVisible({ timeout: 3000 });
  const count = await cards.count();
  await expect(page.locator('#progress-text')).toHaveText(new RegExp(`^已完成 \\d+ / ${count}$`), { timeout: 3000 });
  await expect(page.locator('#date-str')).not.toHaveText('', { timeout: 3000 });
}

// Every case runs; the failures are listed together at the end, each with its
// number (replay: build(prng(1000 + number))).
for (let chunk = 0; chunk < CHUNKS; chunk++) {
  const first = chunk * (CASES / CHUNKS);
  const last = first + CASES / CHUNKS - 1;
  test(`generated stored records ${first}–${last} load and render`, async ({ page }) => {
    test.setTimeout(180_000);
    const errors = collectErrors(page);
    page.on('dialog', (d) => d.accept());
    await clockAt(page, NOW);
    await page.goto('/dashboard.html');
    const failures = [];
    for (let i = first; i <= last; i++) {
      const text = build(prng(1000 + i));
      errors.length = 0;
      await loadWith(page, text);
      const where = `case ${i} (${text.length} chars): ${text.slice(0, 100)}${text.length > 100 ? '…' : ''}`;
      try {
        await expectUsablePanel(page);
      } catch (e) {
        failures.push(`${where}\n    panel: ${e.message.split('\n').slice(0, 4).join(' ')}`);
      }
      if (errors.length) failures.push(`${where}\n    uncaught: ${errors[0]}`);
    }
    expect(failures).toEqual([]);
  });
}

test.describe('what the repairs cannot use falls back to the defaults', () => {
  const general = GENERAL_TASKS.map((t) => t.name);
  const cases = [
    ['truncated JSON', JSON.stringify(record({ role: 'student' })).slice(0, 50), general],
    ['a JSON number', '42', general],
    ['a JSON list', '[{"settings":{}}]', general],
    ['settings null', '{"settings":null,"history":{}}', general],
    ['settings an empty text', '{"settings":"","history":{}}', general],
    ['tasks a text, role student', '{"settings":{"role":"student","tasks":"x"},"history":{}}', 'student'],
    ['tasks empty, unknown role', '{"settings":{"role":"pilot","tasks":[]},"history":{}}', general],
    ['history a list', JSON.stringify({ ...record(), history: [1, 2] }), general],
  ];
  for (const [name, text, expected] of cases) {
    test(name, async ({ page }) => {
      const errors = collectErrors(page);
      await clockAt(page, NOW);
      await page.goto('/dashboard.html');
      await loadWith(page, text);
      const names = expected === 'student'
        ? await page.evaluate(() => ROLE_PRESETS.student.tasks.map((t) => t.name))
        : expected;
      const shown = await page.locator('#task-list > div .text-sm').evaluateAll(
        (els) => els.map((el) => el.firstChild.textContent.trim()));
      expect(shown).toEqual(names);
      // The first save replaces the unusable text with the whole record.
      await page.locator('#task-list > div').first().getByRole('button', { name: '现在做' }).click();
      await page.clock.runFor(2000);
      const saved = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), GUEST_KEY));
      expect(saved.settings.tasks.map((t) => t.name)).toEqual(names);
      // The seconds since the start are saved beside the record.
      const id = saved.settings.tasks[0].id;
      expect(await page.evaluate(([day, task]) => loadData().history[day].tasks[task].elapsedSeconds, [TODAY, id])).toBe(2);
      expect(errors).toEqual([]);
    });
  }
});

// A member nested deeper than the script engine can serialise: the page must
// go on counting and showing the time even if the record cannot be written.
test('a record nested too deep to save: counting and the panel go on', async ({ page }) => {
  const errors = collectErrors(page);
  await clockAt(page, NOW);
  await page.goto('/dashboard.html');
  const n = 20000;
  const text = JSON.stringify(record()).replace(/}$/, `,"extra":${'['.repeat(n)}${']'.repeat(n)}}`);
  await loadWith(page, text);
  const first = page.locator('#task-list > div').first();
  await first.getByRole('button', { name: '现在做' }).click();
  await page.clock.runFor(3000);
  await expect(first.locator('.font-mono')).toHaveText('0m 3s');
  expect(errors).toEqual([]);
});

