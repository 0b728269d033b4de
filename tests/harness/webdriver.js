// A small client of the W3C WebDriver protocol, enough to drive the desktop
// program's real window through WebKitGTK's driver (WebKitWebDriver) and the
// test build of the program (build/host/tests/orvalen-automation), which lets
// the driver take over its one web view.
'use strict';

const W3C_ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

class WebDriverError extends Error {
  constructor(command, status, value) {
    super(`${command}: ${status} ${value && value.error} ${value && value.message}`);
    this.error = value && value.error;
  }
}

class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async call(method, path, body) {
    const url = `${this.base}/session/${this.id}${path}`;
    const response = await fetch(url, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new WebDriverError(`${method} ${path}`, response.status, answer.value);
    return answer.value;
  }

  // Runs `script` (a function body) in the page with `args`; returns its value.
  exec(script, ...args) { return this.call('POST', '/execute/sync', { script, args }); }

  async find(css) {
    const found = await this.call('POST', '/element', { using: 'css selector', value: css });
    return found[W3C_ELEMENT];
  }

  // The button whose text is exactly `text`.
  async button(text) {
    const found = await this.call('POST', '/element', { using: 'xpath', value: `//button[normalize-space(.)='${text}']` });
    return found[W3C_ELEMENT];
  }

  click(element) { return this.call('POST', `/element/${element}/click`, {}); }
  async type(element, text) {
    await this.call('POST', `/element/${element}/clear`, {});
    return this.call('POST', `/element/${element}/value`, { text });
  }
  async clickButton(text) { return this.click(await this.button(text)); }
  async fill(css, text) { return this.type(await this.find(css), text); }
  async select(css, value) {
    return this.click(await this.find(`${css} option[value="${value}"]`));
  }

  // Waits for an alert, accepts it and returns its text.
  async alert(timeoutMs = 30000) {
    const text = await waitFor(async () => {
      try {
        return await this.call('GET', '/alert/text');
      } catch (e) {
        if (e.error === 'no such alert') return null;
        throw e;
      }
    }, timeoutMs, 'an alert');
    await this.call('POST', '/alert/accept', {});
    return text;
  }

  // Waits until `script` returns a truthy value in the page; returns it.
  until(script, timeoutMs = 30000, what = script) {
    return waitFor(() => this.exec(script), timeoutMs, what);
  }

  async quit() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' });
    } catch (e) {
      // the driver is gone already
    }
  }
}

async function waitFor(probe, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Starts the program through the driver at `port`. `env` (name -> value)
// points it at a profile; the driver passes its own environment on too.
async function startSession(port, binary, env = {}) {
  const base = `http://127.0.0.1:${port}`;
  const args = [...Object.entries(env).map(([k, v]) => `${k}=${v}`), binary];
  const response = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: '/usr/bin/env', args } } },
    }),
  });
  const answer = await response.json();
  if (!response.ok) throw new WebDriverError('new session', response.status, answer.value);
  return new Session(base, answer.value.sessionId);
}

module.exports = { startSession, waitFor };
