// A loopback port that is free now, for a server a test starts itself, so
// tests run side by side never fight over a fixed port.
'use strict';
const net = require('net');

module.exports = function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
};
