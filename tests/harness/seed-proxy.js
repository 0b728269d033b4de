#!/usr/bin/env node
// Loopback front for orvalen-serve that lets a browser start with a given
// record: /__seed.html stores RECORD_FILE in local storage and goes on to the
// dashboard; every other request is passed to orvalen-serve unchanged.
//   seed-proxy.js PORT UPSTREAM_PORT RECORD_FILE
'use strict';
const http = require('http');
const fs = require('fs');
const { GUEST_KEY } = require('./store');

const [port, upstream, recordFile] = process.argv.slice(2);
const record = fs.readFileSync(recordFile, 'utf8');
const seedPage = `<!doctype html><meta charset="utf-8"><script>
localStorage.setItem(${JSON.stringify(GUEST_KEY)}, ${JSON.stringify(record).replace(/</g, '\\u003c')});
location.replace('/dashboard.html');
</script>`;

http.createServer((req, res) => {
  if (req.url === '/__seed.html') {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(seedPage);
    return;
  }
  const up = http.request({ host: '127.0.0.1', port: upstream, path: req.url, method: req.method, headers: req.headers },
    (r) => { res.writeHead(r.statusCode, r.headers); r.pipe(res); });
  up.on('error', () => { res.writeHead(502); res.end(); });
  req.pipe(up);
}).listen(Number(port), '127.0.0.1');
