// The page document as served: its static content before any script acts,
// its handlers, the layout the style sheets give it, and the files it links.
const { test, expect } = require('./fixtures');

// Serve both page scripts empty, so the document is seen exactly as written.
async function withoutScripts(page) {
  await page.route('**/js/*.js', (r) => r.fulfill({ body: '', contentType: 'text/javascript' }));
}

const DIALOGS = ['deadline-modal', 'review-modal', 'settings-modal'];

test.describe('static document', () => {
  test.beforeEach(async ({ page }) => {
    await withoutScripts(page);
    await page.goto('/dashboard.html');
  });

  test('panel shows only its static texts', async ({ page }) => {
    await expect(page.locator('h1')).toHaveText('个人效能面板');
    await expect(page.locator('#role-badge')).toHaveText('社会人');
    await expect(page.locator('#date-str')).toHaveText('');
    expect(await page.locator('#quote-text').textContent())
      .toBe('"以简驭繁，行稳致远 —— 保持专注，享受心流。"');
    await expect(page.locator('#daily-quote > span').first()).toHaveText('✨');
    await expect(page.locator('#task-list > *')).toHaveCount(0);
    await expect(page.locator('#progress-text')).toHaveText('已完成 0 / 0');
    await expect(page.locator('#sync-status')).toHaveText('本地离线模式');
  });

  test('head is complete and in order, scripts close the body', async ({ page }) => {
    const head = await page.evaluate(() => [...document.head.children].map((el) => {
      const a = (n) => el.getAttribute(n);
      switch (el.localName) {
        case 'meta': return a('charset') ? `meta charset=${a('charset')}` : `meta ${a('name')}=${a('content')}`;
        case 'link': return `link ${a('rel')}${a('type') ? ` ${a('type')}` : ''} ${a('href')}`;
        case 'title': return `title ${el.textContent}`;
        default: return el.localName;
      }
    }));
    expect(head).toEqual([
      'meta charset=UTF-8',
      'meta viewport=width=device-width, initial-scale=1.0, viewport-fit=cover',
      'meta theme-color=#6366f1',
      'meta apple-mobile-web-app-capable=yes',
      'meta apple-mobile-web-app-status-bar-style=black-translucent',
      'link icon image/svg+xml assets/Orvalen.svg',
      'link apple-touch-icon assets/Orvalen.svg',
      'link manifest manifest.json',
      'title Dayloom v16.6',
      'link stylesheet css/tailwind.css',
      'link stylesheet css/style.css',
    ]);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('zh-CN');
    expect(await page.evaluate(() => document.characterSet)).toBe('UTF-8');

    const tail = await page.evaluate(() => [...document.body.children].slice(-2)
      .map((el) => `${el.localName} ${el.getAttribute('src')} ${el.async || el.defer}`));
    expect(tail).toEqual(['script js/app.js false', 'script js/ui.js false']);
    await expect(page.locator('script')).toHaveCount(2);
  });

  test('every id the scripts use exists once', async ({ page }) => {
    const ids = ['role-badge', 'date-str', 'daily-quote', 'quote-text', 'task-list', 'progress-text', 'sync-status',
      ...DIALOGS, 'deadline-msg', 'review-date-label', 'review-date-sub', 'review-today-btn',
      'review-notes-label', 'review-notes-input', 'review-content',
      'cfg-role', 'account-status', 'cfg-username', 'cfg-password', 'task-settings-list'];
    for (const id of ids) await expect(page.locator(`[id="${id}"]`), id).toHaveCount(1);
    // Dialogs follow the panel, in this order, as direct children of the body.
    expect(await page.evaluate(() => [...document.body.children].map((el) => el.id).filter(Boolean)))
      .toEqual(DIALOGS);
    // Each overlay carries both `flex` and `hidden`, and starts closed.
    for (const id of DIALOGS) {
      await expect(page.locator(`#${id}`), id).toHaveClass(/(^| )hidden( |$)/);
      await expect(page.locator(`#${id}`), id).toHaveClass(/(^| )flex( |$)/);
      await expect(page.locator(`#${id}`), id).toBeHidden();
    }
  });

  test('dialogs hold their static texts', async ({ page }) => {
    const deadline = page.locator('#deadline-modal');
    await expect(deadline.locator('h2')).toHaveText('任务时间到期提醒');
    await expect(page.locator('#deadline-msg'))
      .toHaveText('任务已到设定结束时间，但目标尚未完全达成。请选择接下来的操作：');
    await expect(deadline.locator('button')).toHaveText(['继续计时', '结束任务']);

    const review = page.locator('#review-modal');
    await expect(review.locator('h2')).toHaveText('执行检视与时间分析');
    await expect(review.locator('button')).toHaveText(['✕', '<', '>', '回到今天', '完成并关闭']);
    await expect(page.locator('#review-date-label')).toHaveText('');
    await expect(page.locator('#review-date-sub')).toHaveText('');
    await expect(page.locator('#review-notes-label')).toHaveText('今日复盘与心得备注');
    await expect(page.locator('#review-notes-input')).toHaveAttribute('placeholder', '记录心得、感悟或需要调整的改进项...');
    await expect(page.locator('#review-notes-input')).toHaveValue('');
    await expect(review.locator('h3')).toHaveText('时间账单与占比分析');
    await expect(page.locator('#review-content')).toBeEmpty();

    const settings = page.locator('#settings-modal');
    await expect(settings.locator('h2')).toHaveText('系统设置与云端账号');
    await expect(settings.locator('label[for="cfg-role"]')).toHaveText('选择社会身份角色（自动套用默认任务）');
    await expect(settings.locator('label[for="cfg-username"]')).toHaveText('云端账号同步 (用户名与密码登录)');
    await expect(page.locator('#account-status')).toHaveText('未登录');
    await expect(page.locator('#cfg-username')).toHaveAttribute('type', 'text');
    await expect(page.locator('#cfg-username')).toHaveAttribute('placeholder', '通行证用户名');
    await expect(page.locator('#cfg-password')).toHaveAttribute('type', 'password');
    await expect(page.locator('#cfg-password')).toHaveAttribute('placeholder', '云端登录密码');
    await expect(settings.locator('h3')).toHaveText('任务列表管理 (支持并行)');
    await expect(settings.locator('button'))
      .toHaveText(['绑定并云端同步', '+ 添加任务', '取消', '保存配置']);
    await expect(page.locator('#task-settings-list')).toBeEmpty();
  });

  test('role selector offers the eight presets in order', async ({ page }) => {
    const options = await page.locator('#cfg-role option')
      .evaluateAll((els) => els.map((o) => [o.value, o.textContent]));
    expect(options).toEqual([
      ['general', '社会人 / 通用'],
      ['student', '学生'],
      ['employee', '上班一族'],
      ['startup', '创业者'],
      ['entrepreneur', '企业家'],
      ['traveler', '旅游达人'],
      ['freelancer', '自由人'],
      ['stock', '股票专注者'],
    ]);
    await expect(page.locator('#cfg-role')).toHaveValue('general');
  });
});

test.describe('handlers', () => {
  // Stand-ins for the script globals record what each control calls.
  test.beforeEach(async ({ page }) => {
    await withoutScripts(page);
    await page.addInitScript(() => {
      window.calls = [];
      const record = (name) => (...args) => { window.calls.push([name, ...args]); };
      window.UI = new Proxy({}, { get: (_, key) => record(`UI.${String(key)}`) });
      window.syncData = record('syncData');
    });
    await page.goto('/dashboard.html');
  });

  const clicks = [
    { dialog: null, button: '检视', call: ['UI.openReview'] },
    { dialog: null, button: '同步', call: ['syncData', true] },
    { dialog: null, button: '设置', call: ['UI.openSettings'] },
    { dialog: 'deadline-modal', button: '继续计时', call: ['UI.handleDeadlineChoice', 'continue'] },
    { dialog: 'deadline-modal', button: '结束任务', call: ['UI.handleDeadlineChoice', 'stop'] },
    { dialog: 'review-modal', button: '✕', call: ['UI.closeReview'] },
    { dialog: 'review-modal', button: '<', call: ['UI.goToPrevDay'] },
    { dialog: 'review-modal', button: '>', call: ['UI.goToNextDay'] },
    { dialog: 'review-modal', button: '回到今天', call: ['UI.goToToday'] },
    { dialog: 'review-modal', button: '完成并关闭', call: ['UI.closeReview'] },
    { dialog: 'settings-modal', button: '绑定并云端同步', call: ['UI.handleCloudLogin'] },
    { dialog: 'settings-modal', button: '+ 添加任务', call: ['UI.addNewTaskRow'] },
    { dialog: 'settings-modal', button: '取消', call: ['UI.closeSettings'] },
    { dialog: 'settings-modal', button: '保存配置', call: ['UI.saveSettings'] },
  ];

  test('each button makes exactly its one call', async ({ page }) => {
    for (const { dialog, button, call } of clicks) {
      await page.evaluate((id) => {
        for (const el of document.querySelectorAll('[id$="-modal"]')) el.classList.toggle('hidden', el.id !== id);
        window.calls = [];
      }, dialog);
      await page.getByRole('button', { name: button, exact: true }).click();
      expect(await page.evaluate(() => window.calls), button).toEqual([call]);
    }
  });

  test('notes call on every input, role selector on change', async ({ page }) => {
    await page.evaluate(() => document.getElementById('review-modal').classList.remove('hidden'));
    await page.locator('#review-notes-input').pressSequentially('ab');
    expect(await page.evaluate(() => window.calls)).toEqual([['UI.saveReviewNotes'], ['UI.saveReviewNotes']]);

    await page.evaluate(() => {
      document.getElementById('review-modal').classList.add('hidden');
      document.getElementById('settings-modal').classList.remove('hidden');
      window.calls = [];
    });
    await page.locator('#cfg-role').selectOption('student');
    expect(await page.evaluate(() => window.calls)).toEqual([['UI.onRoleSelectChange']]);
    // Typing into the account fields calls nothing.
    await page.locator('#cfg-username').fill('someone');
    await page.locator('#cfg-password').fill('secret');
    expect(await page.evaluate(() => window.calls)).toEqual([['UI.onRoleSelectChange']]);
  });
});

test.describe('layout', () => {
  test.use({ viewport: { width: 480, height: 820 } });

  test.beforeEach(async ({ page }) => {
    await withoutScripts(page);
    await page.goto('/dashboard.html');
  });

  test('panel is centred and capped at max-w-md', async ({ page }) => {
    const box = await page.locator('main').boundingBox();
    expect(box.width).toBe(448); // 480 less 1rem padding each side, which is also the 28rem cap
    expect(box.x).toBe(16);
    expect(Math.abs(box.y + box.height / 2 - 410)).toBeLessThanOrEqual(1);

    await page.setViewportSize({ width: 1000, height: 820 });
    const wide = await page.locator('main').boundingBox();
    expect(wide.width).toBe(448);
    expect(wide.x).toBe((1000 - 448) / 2);
  });

  test('the page itself never scrolls; the task list does beyond 52% of the height', async ({ page }) => {
    const styles = await page.evaluate(() => {
      const s = (el) => getComputedStyle(el);
      const list = document.getElementById('task-list');
      for (let i = 0; i < 12; i++) {
        const card = document.createElement('div');
        card.className = 'task-card task-card-default';
        card.textContent = `card ${i}`;
        card.style.height = '80px';
        list.appendChild(card);
      }
      return {
        html: s(document.documentElement).overflow,
        body: s(document.body).overflow,
        listMax: s(list).maxHeight,
        listOverflow: s(list).overflowY,
        listHeight: list.getBoundingClientRect().height,
        listScrolls: list.scrollHeight > list.clientHeight,
        pageScrolls: document.scrollingElement.scrollHeight > innerHeight,
      };
    });
    expect(styles).toMatchObject({
      html: 'hidden', body: 'hidden', listMax: '426.4px', listOverflow: 'auto', listScrolls: true,
    });
    expect(styles.listHeight).toBeCloseTo(0.52 * 820, 0);
  });

  test('own classes take their values, task cards get a solid 1px border', async ({ page }) => {
    const got = await page.evaluate(() => {
      const probe = (cls, tag = 'div') => {
        const el = document.createElement(tag);
        el.className = cls;
        document.getElementById('task-list').appendChild(el);
        const s = getComputedStyle(el);
        return {
          border: `${s.borderTopWidth} ${s.borderTopStyle} ${s.borderTopColor}`,
          radius: s.borderTopLeftRadius, padding: s.padding, color: s.color, bg: s.backgroundColor,
          animation: s.animationName, display: s.display, fontSize: s.fontSize, shadow: s.boxShadow,
        };
      };
      return {
        body: getComputedStyle(document.body).backgroundImage,
        card: probe('task-card task-card-default'),
        done: probe('task-card task-card-completed'),
        active: probe('task-card task-card-active active-task-card'),
        streak: probe('badge-streak', 'span'),
        status: probe('badge-status badge-expired', 'span'),
        pause: probe('btn-pause', 'button'),
      };
    });
    expect(got.body).toBe('linear-gradient(135deg, rgb(15, 23, 42) 0%, rgb(30, 27, 75) 100%)');
    expect(got.card).toMatchObject({
      border: '1px solid rgba(255, 255, 255, 0.1)', radius: '12px', padding: '14px',
      color: 'rgb(226, 232, 240)', bg: 'rgba(255, 255, 255, 0.05)',
    });
    expect(got.done).toMatchObject({ border: '1px solid rgba(16, 185, 129, 0.3)', color: 'rgb(167, 243, 208)' });
    // At rest (the page steps the pulse only while a card is active on the panel).
    expect(got.active).toMatchObject({
      border: '1px solid rgba(99, 102, 241, 0.4)', shadow: 'rgba(99, 102, 241, 0.2) 0px 0px 15px 0px',
      color: 'rgb(241, 245, 249)', bg: 'rgba(99, 102, 241, 0.08)',
    });
    expect(got.streak).toMatchObject({
      display: 'inline', fontSize: '10px', padding: '2px 6px', color: 'rgb(252, 211, 77)',
      border: '1px solid rgba(245, 158, 11, 0.3)',
    });
    expect(got.status).toMatchObject({ bg: 'rgb(51, 65, 85)', color: 'rgb(203, 213, 225)', border: '0px solid rgb(229, 231, 235)' });
    expect(got.pause).toMatchObject({ padding: '4px 10px', radius: '4px', color: 'rgb(253, 230, 138)' });
  });

  test('an opened overlay covers the window and centres its box; later dialogs lie on top', async ({ page }) => {
    for (const id of DIALOGS) {
      const overlay = page.locator(`#${id}`);
      await overlay.evaluate((el) => el.classList.remove('hidden'));
      await expect(overlay).toBeVisible();
      expect(await overlay.evaluate((el) => getComputedStyle(el).display)).toBe('flex');
      expect(await overlay.boundingBox()).toEqual({ x: 0, y: 0, width: 480, height: 820 });
      const box = await overlay.locator('> div').boundingBox();
      expect(Math.abs(box.x + box.width / 2 - 240)).toBeLessThanOrEqual(1);
      expect(Math.abs(box.y + box.height / 2 - 410)).toBeLessThanOrEqual(1);
      expect(box.height).toBeLessThanOrEqual(0.9 * 820 + 0.5);
      await overlay.evaluate((el) => el.classList.add('hidden'));
      await expect(overlay).toBeHidden();
    }

    for (const id of DIALOGS) await page.locator(`#${id}`).evaluate((el) => el.classList.remove('hidden'));
    const topmost = await page.evaluate(() => document.elementFromPoint(5, 5).id);
    expect(topmost).toBe('settings-modal');
    await page.locator('#settings-modal').evaluate((el) => el.classList.add('hidden'));
    expect(await page.evaluate(() => document.elementFromPoint(5, 5).id)).toBe('review-modal');
  });
});

test.describe('with the real scripts', () => {
  test('loads from loopback alone, every linked file served, dialogs closed', async ({ page, offLoopback }) => {
    const failed = [];
    const errors = [];
    page.on('response', (res) => { if (res.status() !== 200) failed.push(`${res.status()} ${res.url()}`); });
    page.on('requestfailed', (req) => failed.push(`${req.failure().errorText} ${req.url()}`));
    page.on('pageerror', (err) => errors.push(err.message));

    const loaded = new Set();
    page.on('response', (res) => loaded.add(new URL(res.url()).pathname));
    await page.goto('/dashboard.html', { waitUntil: 'load' });

    for (const id of DIALOGS) await expect(page.locator(`#${id}`), id).toBeHidden();
    for (const path of ['/css/tailwind.css', '/css/style.css', '/js/app.js', '/js/ui.js']) {
      expect(loaded, path).toContain(path);
    }
    // The browser fetches the icon on its own schedule, possibly after the load event.
    await expect.poll(() => [...loaded]).toContain('/assets/Orvalen.svg');
    expect(failed).toEqual([]);
    expect(errors).toEqual([]);
    expect(offLoopback).toEqual([]);
  });
});

test.describe('served files', () => {
  const types = [
    ['/dashboard.html', 'text/html'],
    ['/css/style.css', 'text/css'],
    ['/css/tailwind.css', 'text/css'],
    ['/manifest.json', 'application/json'],
    ['/assets/Orvalen.svg', 'image/svg+xml'],
  ];

  test('each file comes with its content type', async ({ request }) => {
    for (const [path, type] of types) {
      const res = await request.get(path);
      expect(res.status(), path).toBe(200);
      expect(res.headers()['content-type'], path).toBe(type);
    }
    const svg = await (await request.get('/assets/Orvalen.svg')).text();
    expect(svg).toMatch(/<svg[^>]*viewBox="0 0 1024 1024"/);
  });

  test('manifest members in order', async ({ request }) => {
    const manifest = await (await request.get('/manifest.json')).json();
    expect(Object.keys(manifest)).toEqual(
      ['name', 'short_name', 'start_url', 'display', 'background_color', 'theme_color', 'icons']);
    expect(manifest).toEqual({
      name: 'Orvalen Dashboard',
      short_name: 'Orvalen',
      start_url: 'dashboard.html',
      display: 'standalone',
      background_color: '#0f172a',
      theme_color: '#6366f1',
      icons: [{ src: 'assets/Orvalen.svg', sizes: 'any', type: 'image/svg+xml', purpose: 'any maskable' }],
    });
  });

  test('the style sheets start with their banner and the document needs nothing remote', async ({ request }) => {
    expect(await (await request.get('/css/style.css')).text()).toMatch(/^\/\* Orvalen v16\.6 - Styles \*\//);
    const html = await (await request.get('/dashboard.html')).text();
    const urls = [...html.matchAll(/\b(?:src|href)="([^"]*)"/g)].map((m) => m[1]);
    expect(urls.length).toBeGreaterThan(0);
    for (const url of urls) expect(url, url).not.toMatch(/^(?:[a-z]+:)?\/\//i);
  });
});
