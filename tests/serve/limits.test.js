// orvalen-serve under load and abuse: it runs with a low descriptor limit and
// must answer every one of a few thousand sequential requests, release each
// connection, keep bounded memory for a large body, and answer over-long
// URLs, header blocks and bodies with 414, 431 and 413.
//   node --test tests/serve/limits.test.js
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const { spawn } = require('node:child_process');
const freePort = require('../harness/free-port.js');

const root = path.resolve(__dirname, '../..');
const bin = process.env.ORVALEN_SERVE || path.join(root, 'build/host/orvalen-serve');
let port;
const FD_LIMIT = 48;

let server;
const openFds = () => fs.readdirSync(`/proc/${server.pid}/fd`).length;
const peakKb = () => Number(/VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${server.pid}/status`, 'utf8'))[1]);

// One request on a fresh connection: sends `head` (and then `body`, in
// pieces), returns the answer's status line, or what happened instead.
function raw(head, body = []) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let text = '';
    socket.setTimeout(5000, () => { socket.destroy(); resolve('timeout'); });
    socket.on('connect', async () => {
      socket.write(head);
      for (const piece of body) {
        if (!socket.write(piece)) await new Promise((r) => socket.once('drain', r));
      }
    });
    socket.on('data', (d) => {
      text += d.toString('latin1');
      // The client hangs up once it has the answer's status line.
      if (text.includes('\r\n')) { socket.destroy(); resolve(text.split('\r\n')[0]); }
    });
    socket.on('error', (e) => resolve(e.code));
    socket.on('close', () => resolve(text.split('\r\n')[0] || 'closed without an answer'));
  });
}

function get(agent, url) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: url, agent }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.setTimeout(5000, () => req.destroy(new Error(`no answer to ${url}`)));
    req.on('error', reject);
  });
}

test.before(async () => {
  port = await freePort();
  server = spawn('bash', ['-c', `ulimit -n ${FD_LIMIT} && exec "$0" --port ${port}`, bin], { stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    if (await raw('GET /dashboard.html HTTP/1.1\r\nHost: t\r\n\r\n').then((s) => s.includes('200'))) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('orvalen-serve did not start');
});
test.after(() => server.kill());

test('answers thousands of sequential requests under a low descriptor limit and keeps no connection', { timeout: 60000 }, async () => {
  const before = openFds();
  // A browser-like client that keeps connections alive, then clients that
  // close theirs as soon as the answer is in.
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  for (let i = 0; i < 2000; i++) {
    assert.strictEqual(await get(agent, i % 2 ? '/dashboard.html' : '/js/app.js'), 200, `request ${i}`);
  }
  agent.destroy();
  for (let i = 0; i < 1000; i++) {
    assert.match(await raw('GET /css/style.css HTTP/1.1\r\nHost: t\r\n\r\n'), / 200 /, `request ${i}`);
  }
  await new Promise((r) => setTimeout(r, 200));
  assert.ok(openFds() <= before + 1, `descriptors: ${before} before, ${openFds()} after`);
});

test('over-long URLs and header blocks get 414 and 431, and it still answers', { timeout: 30000 }, async () => {
  const cases = [
    [`GET /${'a'.repeat(9000)} HTTP/1.1\r\nHost: t\r\n\r\n`, / 414 /],
    [`GET /${'a'.repeat(60000)} HTTP/1.1\r\nHost: t\r\n\r\n`, / 414 /],
    [`GET / HTTP/1.1\r\nHost: t\r\nX-Big: ${'b'.repeat(20000)}\r\n\r\n`, / 431 /],
    // Past what libsoup itself reads of a head.
    [`GET /${'a'.repeat(100000)} HTTP/1.1\r\nHost: t\r\n\r\n`, / 414 /],
    [`GET / HTTP/1.1\r\nHost: t\r\nX-Big: ${'b'.repeat(100000)}\r\n\r\n`, / 431 /],
    [`GET / HTTP/1.1\r\nHost: t\r\n${Array.from({ length: 300 }, (_, i) => `X-${i}: ${'v'.repeat(80)}\r\n`).join('')}\r\n`, / 431 /],
    [`GET /${'a'.repeat(7000)} HTTP/1.1\r\nHost: t\r\n\r\n`, / 500 /],
  ];
  for (const [head, want] of cases) assert.match(await raw(head), want, head.slice(0, 40));
  assert.match(await raw('GET /dashboard.html HTTP/1.1\r\nHost: t\r\n\r\n'), / 200 /);
});

test('a request body is kept only up to the limit; a larger one gets 413 with bounded memory', { timeout: 30000 }, async () => {
  const mib = Buffer.alloc(1024 * 1024, 0x7a);
  const post = (headers) => `POST /api/sync HTTP/1.1\r\nHost: t\r\n${headers}\r\n`;
  assert.match(await raw(post('Content-Length: 5\r\n'), ['hello']), / 500 /, 'a small body reaches the page scheme');
  const chunk = `${mib.length.toString(16)}\r\n`;
  const chunked = [];
  for (let i = 0; i < 48; i++) chunked.push(chunk, mib, '\r\n');
  chunked.push('0\r\n\r\n');
  const big = Array(48).fill(mib);
  const start = peakKb();
  assert.match(await raw(post(`Content-Length: ${48 * mib.length}\r\n`), big), / 413 /, 'declared length');
  assert.match(await raw(post('Transfer-Encoding: chunked\r\n'), chunked), / 413 /, 'chunked');
  assert.ok(peakKb() - start < 16 * 1024, `peak memory grew by ${peakKb() - start} kB for 48 MiB bodies`);
  assert.match(await raw('GET /dashboard.html HTTP/1.1\r\nHost: t\r\n\r\n'), / 200 /);
});
