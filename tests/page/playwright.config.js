// Page tests: the real page set, served by the host's own page-scheme code
// (orvalen-serve), in Debian's Chromium. No browser is ever downloaded.
const path = require('path');
const { defineConfig } = require('@playwright/test');

const root = path.resolve(__dirname, '../..');
const port = Number(process.env.ORVALEN_TEST_PORT || 14200);

module.exports = defineConfig({
  testDir: __dirname,
  testMatch: '**/*.spec.js',
  outputDir: path.join(root, 'test-results'),
  fullyParallel: true,
  workers: 2,
  timeout: 30_000,
  reporter: [['list']],
  use: {
    baseURL: `http://127.0.0.1:${port}`,
    locale: 'zh-CN',
    timezoneId: 'UTC',
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--no-first-run'],
    },
  },
  webServer: {
    command: `${path.join(root, 'build/host/orvalen-serve')} --port ${port}`,
    url: `http://127.0.0.1:${port}/dashboard.html`,
    reuseExistingServer: false,
    timeout: 15_000,
  },
});
