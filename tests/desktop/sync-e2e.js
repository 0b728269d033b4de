#!/usr/bin/env node
// The desktop program and the sync service end to end: the real window
// (driven through WebKitGTK's WebDriver), the real orvalen-sync, both on
// loopback. Run by test_sync.sh, which starts the service and the driver;
// everything it needs comes in the environment:
//   WD_PORT, APP_BIN, SERVER (the service's address), USER, PASSWORD,
//   PROFILE1, PROFILE2 (profile folders, as the desktop harness makes them),
//   SERVICE_PID (stopped by the last step), SHOT (the screenshot to write),
//   HARNESS (tests/harness/desktop.sh, for the window screenshot).
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startSession, waitFor } = require('../harness/webdriver.js');

const env = process.env;
const TASK = 'homework';
const TASK_NAME = '作业与刷题';
const STUDENT_TASKS = ['课堂听讲/自习', '作业与刷题', '语言/技能提升', '体育锻炼'];
const SYNCED = '云端数据同步成功！';
const NOT_CONNECTED = '云端未连接。请在设置中输入账号密码并绑定。';
const loggedIn = `账号【${env.USER_NAME}】绑定成功，并已同步云端数据！`;

function profileEnv(profile) {
  return {
    HOME: `${profile}/home`,
    XDG_DATA_HOME: `${profile}/data`,
    XDG_CACHE_HOME: `${profile}/cache`,
    XDG_CONFIG_HOME: `${profile}/config`,
  };
}

async function open(profile) {
  const s = await startSession(Number(env.WD_PORT), env.APP_BIN, profileEnv(profile));
  await s.until("return document.readyState === 'complete' && typeof UI === 'object' && !!document.querySelector('#task-list > div')",
    60000, 'the dashboard');
  return s;
}

const seconds = (s) => s.exec(`const d = db.history[getTodayStr()];
  return d && d.tasks[arguments[0]] ? d.tasks[arguments[0]].elapsedSeconds : -1;`, TASK);
const cardNames = (s) => s.exec(`return [...document.querySelectorAll('#task-list > div')]
  .map((c) => c.querySelector('.font-semibold, h3, span') ? c.textContent : '');`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function login(s) {
  await s.clickButton('设置');
  await s.fill('#cfg-server', env.SERVER);
  await s.fill('#cfg-username', env.USER_NAME);
  await s.fill('#cfg-password', env.PASSWORD);
  await s.clickButton('绑定并云端同步');
  assert.equal(await s.alert(), loggedIn);
  await s.clickButton('取消');
}

function step(text) { console.log(`    ${text}`); }

async function main() {
  // 1. First profile: a preset chosen and the server set in the settings
  //    dialog, then the login.
  let s = await open(env.PROFILE1);
  await s.clickButton('设置');
  await s.select('#cfg-role', 'student');
  await s.fill('#cfg-server', env.SERVER + '/');
  await s.clickButton('保存配置');
  await login(s);
  assert.equal(await s.exec("return localStorage.getItem('dayloom_v16_sync_server')"), env.SERVER);
  step('first profile: server set in the settings dialog, logged in');

  // 2. Start a task, let it count, sync.
  await s.exec(`const card = [...document.querySelectorAll('#task-list > div')].find((c) => c.textContent.includes(arguments[0]));
    [...card.querySelectorAll('button')].find((b) => b.textContent.trim() === '现在做').click();`, TASK_NAME);
  await waitFor(async () => (await seconds(s)) >= 3, 30000, 'three counted seconds');
  await s.clickButton('同步');
  assert.equal(await s.alert(), SYNCED);
  const pushed = await seconds(s);
  step(`first profile: task started, synced at ${pushed} s`);
  await s.quit();

  // 3. A second profile logs in and gets the first one's tasks and seconds.
  s = await open(env.PROFILE2);
  await login(s);
  const names = await cardNames(s);
  for (const name of STUDENT_TASKS) assert.ok(names.some((n) => n.includes(name)), `${name} in ${names}`);
  const shown = await seconds(s);
  assert.ok(shown >= pushed, `second profile shows ${shown} s, pushed ${pushed} s`);
  const cardText = await s.exec(`return [...document.querySelectorAll('#task-list > div')]
    .find((c) => c.textContent.includes(arguments[0])).textContent;`, TASK_NAME);
  assert.match(cardText, /\dm \d+s/);
  await s.exec("document.activeElement && document.activeElement.blur();");
  await sleep(300);
  const win = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvalen$'], { encoding: 'utf8' }).trim().split('\n')[0];
  execFileSync('bash', ['-c', 'source "$0"; shot "$1" "$2"; rc=$?; harness_cleanup; exit $rc', env.HARNESS, win, env.SHOT]);
  step(`second profile: logged in, shows the first profile's tasks and ${shown} s (screenshot ${env.SHOT})`);
  await s.quit();

  // 4. The first program again: its login is still there.
  s = await open(env.PROFILE1);
  assert.equal(await s.exec('return checkServerAuth()'), true);
  await s.clickButton('同步');
  assert.equal(await s.alert(), SYNCED);
  step('first profile restarted: the status check finds the login, a sync succeeds');

  // 5. Service gone: the sync button says so, and the task counts on.
  process.kill(Number(env.SERVICE_PID), 'SIGTERM');
  await waitFor(async () => {
    try {
      await fetch(`${env.SERVER}/api/auth/status`);
      return false;
    } catch (e) {
      return true;
    }
  }, 15000, 'the service to stop');
  const before = await seconds(s);
  await s.clickButton('同步');
  assert.equal(await s.alert(), NOT_CONNECTED);
  await waitFor(async () => (await seconds(s)) >= before + 2, 15000, 'counting to go on');
  assert.equal(await s.exec(`return db.history[getTodayStr()].tasks[arguments[0]].status`, TASK), 'running');
  step('service stopped: the not-connected alert, counting goes on');
  await s.quit();
}

main().catch((e) => {
  console.error(`    FAIL: ${e.stack || e}`);
  process.exit(1);
});
