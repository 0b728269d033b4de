// Runs app/js/app.js in a fresh vm context with stand-ins for what the page
// gets from the browser: local storage (with an optional quota), the status
// element, alert, fetch, location, a recording UI object, and a clock that
// only moves when a test moves it (Date and setInterval/clearInterval).
//
// Time zones: Node re-reads process.env.TZ whenever it is assigned, and vm
// contexts share the process zone, so loadPage sets TZ before the script
// runs. Tests in one file run one after another, so each page sees its zone.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const APP_PATH = path.join(__dirname, '..', '..', 'app', 'js', 'app.js');
const APP_SOURCE = fs.readFileSync(APP_PATH, 'utf8');
const APP_SCRIPT = new vm.Script(APP_SOURCE, { filename: APP_PATH });

const { GUEST_KEY, USER_PREFIX, LAST_KEY, SECONDS_KEY } = require('../harness/store.js');
const INITIAL_STATUS = '（初始状态）';

// The page scheme's answer to any /api/ path.
function notFound(url) {
  return new Response('asset not found: ' + new URL(url).pathname, {
    status: 500, headers: { 'Content-Type': 'text/plain' },
  });
}

function createStorage(items, quota, events) {
  const map = new Map(Object.entries(items || {}));
  const used = () => {
    let total = 0;
    for (const [k, v] of map) total += k.length + v.length;
    return total;
  };
  return {
    map,
    writes: [],
    get length() { return map.size; },
    key(i) { return [...map.keys()][i] ?? null; },
    getItem(key) { return map.has(String(key)) ? map.get(String(key)) : null; },
    setItem(key, value) {
      key = String(key); value = String(value);
      const before = map.has(key) ? key.length + map.get(key).length : 0;
      if (used() - before + key.length + value.length > quota) {
        events.push('save-refused:' + key);
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      }
      map.set(key, value);
      // The key saved last is bookkeeping beside a save, logged apart so
      // that tests of a save's order see the record writes alone.
      if (key === LAST_KEY) {
        events.push('remember:' + value);
        return;
      }
      this.writes.push([key, value]);
      events.push('save:' + key);
    },
    removeItem(key) { map.delete(String(key)); },
    clear() { map.clear(); },
  };
}

/**
 * options:
 *   tz        time zone for the whole process (default 'UTC')
 *   at        the clock: a number (ms since epoch) or an ISO text; text
 *             without an offset is a local wall time in `tz`
 *   storage   initial items { key: text }, or null for an empty store
 *   quota     the store's size in UTF-16 code units (keys + values)
 *   statusElement  false: the document has no `sync-status` element
 *   fetch     (url, init) => Response | Promise<Response>; default answers
 *             like the page scheme (500, plain text)
 *   onRender  (page) => void, run inside each UI.render()
 */
function loadPage(options = {}) {
  process.env.TZ = options.tz || 'UTC';
  const at = options.at ?? '2025-03-07T12:00:00Z';
  const clock = { now: typeof at === 'number' ? at : Date.parse(at) };
  if (!Number.isFinite(clock.now)) throw new Error('bad instant: ' + at);

  const events = [];
  const alerts = [];
  const deadlines = [];
  const requests = [];
  const storage = createStorage(options.storage, options.quota ?? Infinity, events);
  const status = options.statusElement === false ? null : { textContent: INITIAL_STATUS };

  const timers = new Map();
  let nextTimer = 1;
  const setIntervalStub = (fn, ms) => {
    const id = nextTimer++;
    timers.set(id, { fn, ms, due: clock.now + ms });
    events.push('interval:start');
    return id;
  };
  const clearIntervalStub = (id) => {
    if (timers.delete(id)) events.push('interval:clear');
  };

  const page = {};
  const UI = {
    render() {
      events.push('render');
      if (options.onRender) options.onRender(page.ctx);
    },
    showDeadlineModal(taskId, taskName) {
      events.push('deadline:' + taskId);
      deadlines.push([taskId, taskName]);
    },
    renderTaskSettingsList() { events.push('settings-list'); },
  };

  const answer = options.fetch || ((url) => notFound(url));
  const fetchStub = async (url, init = {}) => {
    requests.push({
      url,
      method: init.method,
      headers: { ...init.headers },
      credentials: init.credentials,
      body: init.body,
    });
    events.push('fetch:' + init.method + ' ' + new URL(url).pathname);
    return answer(url, init);
  };

  const listeners = {};
  const ctx = vm.createContext({
    console,
    addEventListener: (type, fn) => { (listeners[type] = listeners[type] || []).push(fn); },
    localStorage: storage,
    document: { getElementById: (id) => (id === 'sync-status' ? status : null) },
    alert: (text) => { events.push('alert'); alerts.push(text); },
    fetch: fetchStub,
    location: {
      origin: 'orvalen://orvalen.localhost',
      protocol: 'orvalen:',
      host: 'orvalen.localhost',
      href: 'orvalen://orvalen.localhost/dashboard.html',
    },
    setInterval: setIntervalStub,
    clearInterval: clearIntervalStub,
    UI,
  });
  vm.runInContext(`(function (clock) {
    const RealDate = Date;
    globalThis.Date = class Date extends RealDate {
      constructor(...args) { if (args.length === 0) super(clock.now); else super(...args); }
      static now() { return clock.now; }
    };
  })`, ctx)(clock);
  page.ctx = ctx;

  APP_SCRIPT.runInContext(ctx);

  // Copy descriptors, not values: `status` and `db` must stay live getters.
  return Object.defineProperties(page, Object.getOwnPropertyDescriptors({
    clock, storage, events, alerts, deadlines, requests, timers, UI,
    get status() { return status ? status.textContent : null; },
    set status(text) { status.textContent = text; },
    get db() { return ctx.db; },
    // Moves the clock by `ms`, firing every interval that falls due on the way.
    advance(ms) {
      const end = clock.now + ms;
      for (;;) {
        let next = null;
        for (const [id, t] of timers) if (t.due <= end && (!next || t.due < next[1].due)) next = [id, t];
        if (!next) break;
        clock.now = next[1].due;
        next[1].due += next[1].ms;
        next[1].fn();
      }
      clock.now = end;
    },
    tick() { this.advance(1000); },
    // The local wall time of the clock, as "HH:MM:SS".
    localTime() {
      const d = new Date(clock.now);
      return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
    },
    stored(key = GUEST_KEY) {
      const text = storage.getItem(key);
      return text === null ? null : JSON.parse(text);
    },
    today() { return ctx.getTodayStr(); },
    // Delivers a window event with `detail`, as the host does.
    dispatch(type, detail) { for (const fn of listeners[type] || []) fn({ type, detail }); },
    state(taskId, day = ctx.getTodayStr()) { return plain(ctx.db.history[day].tasks[taskId]); },
    clearLog() { events.length = 0; alerts.length = 0; deadlines.length = 0; requests.length = 0; },
  }));
}

// Values made inside the vm have that realm's prototypes; compare plain copies.
function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

function jsonResponse(status, body) {
  return new Response(typeof body === 'string' ? body : JSON.stringify(body), {
    status, headers: { 'Content-Type': 'application/json' },
  });
}

// A stored record in the shape the page writes, for seeding the store.
function record({ role = 'general', tasks, username = '', history = {} } = {}) {
  const settings = { role, tasks, account: { username, passwordHash: '' } };
  if (tasks === undefined) delete settings.tasks;
  return { settings, history };
}

function taskDef(id, endTime, isParallel = false, startTime = '09:00', name = id) {
  return { id, name, targetHours: 1, startTime, endTime, isParallel };
}

function dayState(overrides = {}) {
  return { completed: false, elapsedSeconds: 0, status: 'idle', promptedEnd: false, ...overrides };
}

module.exports = {
  loadPage, plain, jsonResponse, record, taskDef, dayState, notFound,
  GUEST_KEY, USER_PREFIX, LAST_KEY, SECONDS_KEY, INITIAL_STATUS, APP_SOURCE,
};
