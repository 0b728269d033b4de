// Shared page-test fixtures: every test runs with requests off loopback
// refused, and records any that were attempted so a test can assert none left.
const base = require('@playwright/test');

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

exports.test = base.test.extend({
  offLoopback: async ({}, use) => { await use([]); },
  context: async ({ context, offLoopback }, use) => {
    await context.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if ((url.protocol === 'http:' || url.protocol === 'https:') && !LOOPBACK.has(url.hostname)) {
        offLoopback.push(url.href);
        return route.abort('blockedbyclient');
      }
      return route.fallback();
    });
    await use(context);
  },
});
exports.expect = base.expect;
