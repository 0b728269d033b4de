// Slow clients: 500 connections that trickle a request a byte every 2 s do
// not stop a normal client from being served.
//   node tests/sync/slow-clients.js PORT
const net = require('net');
const http = require('http');

const port = Number(process.argv[2]);
const SLOW = 500;
const REQUEST = 'GET /api/auth/status HTTP/1.1\r\nHost: x\r\nX-Pad: ' + 'a'.repeat(40) + '\r\n\r\n';

function status() {
  return new Promise((resolve) => {
    const started = Date.now();
    const req = http.get({ host: '127.0.0.1', port, path: '/api/auth/status', agent: false }, (res) => {
      res.resume();
      res.on('end', () => resolve({ code: res.statusCode, ms: Date.now() - started }));
    });
    req.setTimeout(10000, () => req.destroy(new Error('no answer in 10 s')));
    req.on('error', (e) => resolve({ code: 0, ms: Date.now() - started, error: e.message }));
  });
}

async function main() {
  const sockets = [];
  let open = 0;
  for (let i = 0; i < SLOW; i++) {
    const s = net.connect(port, '127.0.0.1');
    s.on('connect', () => { open++; });
    s.on('error', () => {});
    s.sent = 0;
    sockets.push(s);
  }
  const trickle = setInterval(() => {
    for (const s of sockets) if (!s.destroyed && s.sent < REQUEST.length) s.write(REQUEST[s.sent++]);
  }, 2000);
  await new Promise((r) => setTimeout(r, 1000));

  const results = [];
  const until = Date.now() + 6000;
  while (Date.now() < until) {
    results.push(await status());
    await new Promise((r) => setTimeout(r, 200));
  }
  clearInterval(trickle);
  const held = sockets.filter((s) => !s.destroyed).length;
  for (const s of sockets) s.destroy();

  const failed = results.filter((r) => r.code !== 200);
  const worst = Math.max(...results.map((r) => r.ms));
  console.log(`slow connections opened: ${open}, still open at the end: ${held}`);
  console.log(`normal requests: ${results.length}, failed: ${failed.length}, slowest: ${worst} ms`);
  let ok = true;
  const check = (name, good, detail) => {
    console.log(`${good ? 'ok  ' : 'FAIL'} ${name}${good ? '' : ': ' + detail}`);
    ok = ok && good;
  };
  check('the slow connections were accepted', open === SLOW, `${open} of ${SLOW}`);
  check('every normal request was answered 200', failed.length === 0, JSON.stringify(failed.slice(0, 3)));
  // Generous: "promptly" here means seconds, not the benchmark's milliseconds.
  check('no normal request waited 3 s or more', worst < 3000, `${worst} ms`);
  process.exit(ok ? 0 : 1);
}
main();
