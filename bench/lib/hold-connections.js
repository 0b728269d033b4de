// Opens N keep-alive connections to 127.0.0.1:PORT, sends one request on
// each (GET PATH with COOKIE), prints "ready" once every answer is in, then
// holds them until killed.
//   node hold-connections.js PORT N PATH [COOKIE]
const net = require('net');
const [port, n, path, cookie] = [Number(process.argv[2]), Number(process.argv[3]), process.argv[4], process.argv[5]];
const request = `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n${cookie ? `Cookie: ${cookie}\r\n` : ''}\r\n`;
let answered = 0;
const sockets = [];
for (let i = 0; i < n; i++) {
  const s = net.connect(port, '127.0.0.1', () => s.write(request));
  let seen = false;
  s.on('data', () => {
    if (!seen) { seen = true; if (++answered === n) console.log('ready'); }
  });
  s.on('error', (e) => { console.error(`connection ${i}: ${e.message}`); process.exit(1); });
  sockets.push(s);
}
setInterval(() => {}, 1 << 30);
