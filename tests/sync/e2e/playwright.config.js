// Browser end to end: the real page served by the real orvalen-sync on
// loopback, in Debian's Chromium. No browser is ever downloaded.
const path = require('path');
const { defineConfig } = require('@playwright/test');
const pageConfig = require('../../page/playwright.config.js');

const root = path.resolve(__dirname, '../../..');
// Beside the page tests' port, so parallel runs of both never collide.
const port = Number(process.env.ORVALEN_TEST_PORT || 14200) + 50;

module.exports = defineConfig({
  testDir: __dirname,
  testMatch: '**/*.spec.js',
  outputDir: path.join(root, 'test-results', 'sync-e2e'),
  // The tests share the service's accounts and its login throttle.
  fullyParallel: false,
  workers: 1,
  // Each login runs Argon2id at full cost: generous on a busy machine.
  timeout: 120_000,
  reporter: [['list']],
  use: { ...pageConfig.use, baseURL: `http://127.0.0.1:${port}` },
  webServer: {
    command: `${path.join(__dirname, 'serve.sh')} ${port}`,
    url: `http://127.0.0.1:${port}/api/auth/status`,
    reuseExistingServer: false,
    timeout: 30_000,
  },
});
