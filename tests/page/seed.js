// Helpers for page tests: building dashboard records, seeding them into local
// storage before the page scripts run, and reading back what the page saved.

const { GUEST_KEY, USER_PREFIX } = require('../harness/store.js');

const userKey = (name) => USER_PREFIX + name;

const GENERAL_TASKS = [
  { id: 'focus_work', name: '深度工作', targetHours: 2, startTime: '09:00', endTime: '11:00', isParallel: false },
  { id: 'reading', name: '阅读学习', targetHours: 1, startTime: '14:00', endTime: '15:00', isParallel: false },
  { id: 'exercise', name: '身体锻炼', targetHours: 1, startTime: '16:00', endTime: '17:00', isParallel: true },
  { id: 'review', name: '复盘总结', targetHours: 0.5, startTime: '21:00', endTime: '21:30', isParallel: false },
];

const QUOTES = [
  '“以简驭繁，行稳致远 —— 保持专注，享受心流。”',
  '“把每一件平凡的小事做好，就是不平凡。”',
  '“行动是治愈焦虑的最好良药。”',
  '“方向比速度更重要，但持续的专注能创造奇迹。”',
];

function task(id, name, targetHours, startTime, endTime, isParallel = false) {
  return { id, name, targetHours, startTime, endTime, isParallel };
}

function state(fields = {}) {
  return { completed: false, elapsedSeconds: 0, status: 'idle', promptedEnd: false, ...fields };
}

function record({ role = 'general', tasks = GENERAL_TASKS, username = '', history = {} } = {}) {
  return {
    settings: { role, tasks: JSON.parse(JSON.stringify(tasks)), account: { username, passwordHash: '' } },
    history,
  };
}

// Stores `rec` under `key` before the first page script runs. The guard keeps
// a reload from overwriting what the page itself has saved since.
async function seed(context, rec, key = GUEST_KEY) {
  await context.addInitScript(({ key, text }) => {
    try {
      if (location.protocol !== 'http:' || sessionStorage.getItem('__seeded__' + key)) return;
      localStorage.setItem(key, text);
      sessionStorage.setItem('__seeded__' + key, '1');
    } catch (e) { /* documents without storage (about:blank) */ }
  }, { key, text: JSON.stringify(rec) });
}

// Installs the fake clock at `iso` (with its zone offset) and holds it there,
// so nothing moves until the test runs the clock.
async function clockAt(page, iso) {
  const t = new Date(iso);
  await page.clock.install({ time: new Date(t.getTime() - 1000) });
  await page.clock.pauseAt(t);
}

async function stored(page, key = GUEST_KEY) {
  const text = await page.evaluate((k) => localStorage.getItem(k), key);
  return text === null ? null : JSON.parse(text);
}

// The record as the page's loading makes it of what is stored now: the
// record key with the seconds that ticks save beside it.
async function loaded(page) {
  return page.evaluate(() => JSON.parse(JSON.stringify(loadData())));
}

// Collects every alert/confirm text and accepts it.
function collectDialogs(page) {
  const seen = [];
  page.on('dialog', (d) => { seen.push(d.message()); d.accept(); });
  return seen;
}

// Fails the test on any uncaught page error.
// Plays the account service on the page's own origin: answers /api/ requests
// from `answers` ("METHOD /path" -> {status, body}; a text body is sent as it
// is) and records each request as the service would see it.
async function fakeService(page, answers) {
  const seen = [];
  await page.route('**/api/**', async (route) => {
    const req = route.request();
    const url = new URL(req.url());
    seen.push({
      method: req.method(), origin: url.origin, path: url.pathname, headers: await req.allHeaders(), body: req.postData(),
    });
    const answer = answers[`${req.method()} ${url.pathname}`] || { status: 404, body: '' };
    await route.fulfill({
      status: answer.status,
      contentType: 'application/json',
      body: typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body),
    });
  });
  return seen;
}

function collectErrors(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  return errors;
}

const card = (page, name) => page.locator('#task-list > div').filter({ hasText: name });

module.exports = {
  GUEST_KEY, userKey, GENERAL_TASKS, QUOTES,
  task, state, record, seed, clockAt, stored, loaded, collectDialogs, collectErrors, card, fakeService,
};
