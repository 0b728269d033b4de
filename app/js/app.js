// Orvalen v16.6 - Business Logic
//
// The dashboard record and its local store, the role presets and quotes, the
// task timers with their one-second tick, completion streaks and the sync
// client. Everything here runs before ui.js, which draws the page and calls
// these functions by name. Helpers used by several operations stay inside the
// closure; only the names exported at its end become page globals.

(function (page) {
  'use strict';

  // ---------------------------------------------------------------- presets

  function preset(name, tasks) {
    return { name: name, tasks: tasks };
  }

  function task(id, name, targetHours, startTime, endTime, isParallel) {
    return {
      id: id,
      name: name,
      targetHours: targetHours,
      startTime: startTime,
      endTime: endTime,
      isParallel: isParallel
    };
  }

  // Frozen so that a preset list handed out without copying cannot be edited
  // through the settings and change every later default.
  function deepFreeze(value) {
    if (value && typeof value === 'object') {
      Object.keys(value).forEach(function (key) { deepFreeze(value[key]); });
      Object.freeze(value);
    }
    return value;
  }

  var ROLE_PRESETS = deepFreeze({
    general: preset('社会人', [
      task('focus_work', '深度工作', 2, '09:00', '11:00', false),
      task('reading', '阅读学习', 1, '14:00', '15:00', false),
      task('exercise', '身体锻炼', 1, '16:00', '17:00', true),
      task('review', '复盘总结', 0.5, '21:00', '21:30', false)
    ]),
    student: preset('学生', [
      task('class_study', '课堂听讲/自习', 4, '08:00', '12:00', false),
      task('homework', '作业与刷题', 3, '14:00', '17:00', false),
      task('english', '语言/技能提升', 1, '19:00', '20:00', false),
      task('sports', '体育锻炼', 0.5, '17:30', '18:00', true)
    ]),
    employee: preset('上班一族', [
      task('email_sync', '邮件与日程对齐', 0.5, '09:00', '09:30', false),
      task('core_project', '核心业务攻坚', 3.5, '09:30', '12:00', false),
      task('meetings', '团队协作与会议', 2, '14:00', '16:00', false),
      task('skill_up', '职业技能学习', 1, '20:00', '21:00', false)
    ]),
    startup: preset('创业者', [
      task('strategy', '战略规划与思考', 1.5, '08:30', '10:00', false),
      task('product_dev', '产品与技术研发', 4, '10:00', '15:00', false),
      task('business', '商务拓展与融资', 2, '15:30', '17:30', false),
      task('team_sync', '团队同步与复盘', 1, '21:00', '22:00', false)
    ]),
    entrepreneur: preset('企业家', [
      task('macro_view', '宏观局势与财务审核', 1, '09:00', '10:00', false),
      task('executive_mtg', '高管决策会', 2, '10:00', '12:00', false),
      task('partners', '核心客户与伙伴维系', 2.5, '14:00', '16:30', false),
      task('innovation', '行业前沿洞察', 1, '20:30', '21:30', false)
    ]),
    traveler: preset('旅游达人', [
      task('route_plan', '路线规划与攻略', 1, '08:00', '09:00', false),
      task('exploration', '景点探索与人文体验', 5, '09:30', '16:30', false),
      task('vlog_shoot', '影像记录与Vlog剪辑', 1.5, '17:00', '18:30', true),
      task('journal', '游记手札与费用记账', 0.5, '21:00', '21:30', false)
    ]),
    freelancer: preset('自由人', [
      task('client_work', '独立交付项目', 4, '09:30', '14:30', false),
      task('personal_brand', '个人品牌与获客', 1.5, '15:00', '16:30', false),
      task('fitness', '体能训练', 1, '17:00', '18:00', true),
      task('invoicing', '现金流盘点与学习', 1, '20:00', '21:00', false)
    ]),
    stock: preset('股票专注者', [
      task('pre_market', '盘前宏观新闻与财报研读', 1, '08:30', '09:30', false),
      task('market_watch', '盘中盯盘与交易复盘', 4, '09:30', '15:00', false),
      task('quant_model', '量化模型与选股策略', 1.5, '15:30', '17:00', false),
      task('market_review', '晚间龙虎榜与资金流向', 1, '19:30', '20:30', false)
    ])
  });

  var QUOTES = deepFreeze([
    '\u201c以简驭繁，行稳致远 \u2014\u2014 保持专注，享受心流。\u201d',
    '\u201c把每一件平凡的小事做好，就是不平凡。\u201d',
    '\u201c行动是治愈焦虑的最好良药。\u201d',
    '\u201c方向比速度更重要，但持续的专注能创造奇迹。\u201d'
  ]);

  // ---------------------------------------------------------------- helpers

  var GUEST_KEY = 'dayloom_v16_guest_data';
  var USER_KEY_PREFIX = 'dayloom_v16_user_';
  // The storage key of the last save that succeeded: start-up loads it, so a
  // bound account's record is the one shown after a restart.
  var LAST_KEY = 'dayloom_v16_last_key';
  // Backups of stored texts about to be replaced: the prefix, the instant
  // (ISO 8601, UTC), "_" and the key the text was stored under. Keys sort by
  // age; only the most recent few are kept.
  var BACKUP_PREFIX = 'dayloom_v16_backup_';
  var BACKUPS_KEPT = 3;
  // How the host reports on the disk under local storage (see onHostReport).
  var HOST_EVENT = 'orvalen-host';
  // The sync server chosen in the settings dialog, kept apart from the record.
  var SYNC_SERVER_KEY = 'dayloom_v16_sync_server';
  var SYNC_SERVER_HEADER = 'X-Orvalen-Server';

  // Unicode Zs plus the control and format characters that count as blanks
  // in a user name; spelled out so the key never depends on the engine.
  var EDGE_BLANKS = /^[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+|[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+$/g;

  var STATUS_LOCAL = '本地离线保存';
  var STATUS_SYNCED = '已云端同步';
  var STATUS_CONNECTED = '已云端连接';
  var STATUS_STORE_FULL = '本地保存失败：存储空间已满';
  var STATUS_SAVE_FAILED = '本地保存失败';
  var STATUS_RESTART = '本地保存失败：请重新启动以载入本地记录';

  // A JSON object, as opposed to null, a list or a scalar.
  function isMap(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function hasOwn(object, key) {
    return Object.prototype.hasOwnProperty.call(object, key);
  }

  function pad(number, width) {
    var text = String(number);
    while (text.length < width) text = '0' + text;
    return text;
  }

  // The local calendar date: the user's day starts at their own midnight.
  function dayKeyOf(date) {
    return pad(date.getFullYear(), 4) + '-' + pad(date.getMonth() + 1, 2) + '-' + pad(date.getDate(), 2);
  }

  // The day key one date before `key`, by calendar arithmetic: no clock
  // change can repeat or skip a date, and a streak walks up to a year back on
  // every render, where a Date per step made that walk most of its cost.
  function previousDayKey(key) {
    var year = +key.slice(0, 4);
    var month = +key.slice(5, 7);
    var day = +key.slice(8, 10) - 1;
    if (day === 0) {
      month -= 1;
      if (month === 0) {
        month = 12;
        year -= 1;
      }
      day = month === 2
        ? ((year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28)
        : (month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31);
    }
    return pad(year, 4) + '-' + pad(month, 2) + '-' + pad(day, 2);
  }

  function secondOfDay(date) {
    return date.getHours() * 3600 + date.getMinutes() * 60 + date.getSeconds();
  }

  // A role that is not one of the eight (including names such as
  // "constructor" that an object would inherit) uses the general preset.
  function presetTasksCopy(role) {
    var entry = typeof role === 'string' && hasOwn(ROLE_PRESETS, role)
      ? ROLE_PRESETS[role] : ROLE_PRESETS.general;
    return JSON.parse(JSON.stringify(entry.tasks));
  }

  function accountName() {
    var settings = db && db.settings;
    var account = isMap(settings) ? settings.account : undefined;
    return isMap(account) ? account.username : undefined;
  }

  function ensureAccount() {
    if (!isMap(db.settings.account)) {
      db.settings.account = { username: '', passwordHash: '' };
    }
    return db.settings.account;
  }

  function configuredTasks() {
    var tasks = isMap(db.settings) ? db.settings.tasks : undefined;
    return Array.isArray(tasks) ? tasks : [];
  }

  function findTask(taskId) {
    var tasks = configuredTasks();
    for (var i = 0; i < tasks.length; i++) {
      if (isMap(tasks[i]) && tasks[i].id === taskId) return tasks[i];
    }
    return null;
  }

  // The task map of a day, or null when the day has no usable record.
  function dayTasks(dayKey) {
    var history = db.history;
    if (!isMap(history) || !hasOwn(history, dayKey)) return null;
    var record = history[dayKey];
    return isMap(record) && isMap(record.tasks) ? record.tasks : null;
  }

  function newTaskState() {
    return { completed: false, elapsedSeconds: 0, status: 'idle', promptedEnd: false };
  }

  // The configured task and its state in today's record. After the day key
  // has changed, today's record is created first, so a click on a card acts
  // on the current day. Null when the id is no longer configured.
  function todayTarget(taskId) {
    var found = findTask(taskId);
    if (!found) return null;
    var tasks = dayTasks(getTodayStr());
    if (!tasks || !isMap(tasks[found.id])) {
      initTodayHistory();
      found = findTask(taskId);
      tasks = found && dayTasks(getTodayStr());
      if (!tasks || !isMap(tasks[found.id])) return null;
    }
    return { task: found, state: tasks[found.id] };
  }

  // The values that count as "nothing stored" for a record member.
  function isEmptyValue(value) {
    return value === undefined || value === null || value === false || value === 0 || value === '';
  }

  function isStoreFull(error) {
    return !!error && (error.name === 'QuotaExceededError' ||
      error.name === 'NS_ERROR_DOM_QUOTA_REACHED' || error.code === 22 || error.code === 1014);
  }

  // ---------------------------------------------------------------- record and store

  function getDefaultDB() {
    return {
      settings: {
        role: 'general',
        tasks: presetTasksCopy('general'),
        account: { username: '', passwordHash: '' }
      },
      history: {}
    };
  }

  function getStorageKey(username) {
    if (typeof username === 'string') {
      var name = username.replace(EDGE_BLANKS, '');
      if (name !== '') return USER_KEY_PREFIX + name;
    }
    return GUEST_KEY;
  }

  function readStored(key) {
    try {
      return localStorage.getItem(key);
    } catch (error) {
      return null; // storage unavailable: start from the defaults
    }
  }

  // Stored texts that loading could not use whole, by storage key. The first
  // save under such a key keeps the text as a backup before replacing it.
  var unusableTexts = {};

  // The repaired record stored under `key`, or null when nothing usable is
  // stored there.
  function readRecord(key) {
    var text = readStored(key);
    if (!text) return null;

    var record = null;
    try {
      record = JSON.parse(text);
    } catch (error) {
      record = null;  // not JSON, for instance cut short
    }
    // Empty settings beside a history map: the history is the user's work
    // and stays, with default settings.
    if (!isMap(record) || (isEmptyValue(record.settings) && !isMap(record.history))) {
      unusableTexts[key] = text;
      return null;
    }

    var lossy = false;
    if (!isMap(record.settings)) {
      // Settings that are not an object cannot be repaired in place.
      lossy = !isEmptyValue(record.settings);
      record.settings = getDefaultDB().settings;
    }
    var settings = record.settings;
    if (!settings.role) settings.role = 'general';
    if (!Array.isArray(settings.tasks) || settings.tasks.length === 0) {
      lossy = lossy || !(isEmptyValue(settings.tasks) || Array.isArray(settings.tasks));
      settings.tasks = presetTasksCopy(settings.role);
    }
    // Every timer, streak and review operation indexes the history by day key.
    if (!isMap(record.history)) {
      lossy = lossy || !isEmptyValue(record.history);
      record.history = {};
    }
    if (lossy) unusableTexts[key] = text;
    var seconds = readStored(SECONDS_KEY);
    if (seconds) {
      secondsKeyDirty = true;
      applyTickSeconds(record, key, seconds);
    }
    return record;
  }

  // The account name of the key saved last, or nothing (the guest key).
  function rememberedName() {
    var key = readStored(LAST_KEY);
    return typeof key === 'string' && key.indexOf(USER_KEY_PREFIX) === 0 && key.length > USER_KEY_PREFIX.length
      ? key.slice(USER_KEY_PREFIX.length) : undefined;
  }

  // Without a name (start-up), the record of the key saved last. A key with
  // nothing usable falls back to the guest key: the default record saves
  // there anyway, and what was stored stays until a backup of it is kept.
  function loadData(username) {
    if (username === undefined) username = rememberedName();
    var key = getStorageKey(username);
    var record = readRecord(key);
    if (!record && key !== GUEST_KEY) record = readRecord(GUEST_KEY);
    return record || getDefaultDB();
  }

  // Whether `text` holds nothing worth a backup slot: the default settings
  // and no counted second, tick-off or note.
  function isBlankRecord(text) {
    var record;
    try {
      record = JSON.parse(text);
    } catch (error) {
      return false;
    }
    if (!isMap(record) || JSON.stringify(record.settings) !== JSON.stringify(getDefaultDB().settings)) return false;
    var history = isMap(record.history) ? record.history : {};
    return Object.keys(history).every(function (day) {
      var entry = history[day];
      if (!isMap(entry)) return true;
      if (entry.notes) return false;
      var states = isMap(entry.tasks) ? entry.tasks : {};
      return Object.keys(states).every(function (id) {
        var state = states[id];
        return !isMap(state) || (!state.completed && !(Number(state.elapsedSeconds) > 0));
      });
    });
  }

  function backupKeys() {
    var keys = [];
    for (var i = 0; i < localStorage.length; i++) {
      var key = localStorage.key(i);
      if (typeof key === 'string' && key.indexOf(BACKUP_PREFIX) === 0) keys.push(key);
    }
    return keys.sort();
  }

  // Keeps `text`, stored under `sourceKey`, under a new backup key before it
  // is replaced, and drops the oldest backups beyond the few kept. A text
  // already kept, or one with nothing in it, takes no slot. Throws when the
  // store refuses the backup: the caller must then not replace the text.
  function keepBackup(sourceKey, text) {
    if (typeof text !== 'string' || text === '' || isBlankRecord(text)) return;
    var keys = backupKeys();
    for (var i = 0; i < keys.length; i++) {
      if (localStorage.getItem(keys[i]) === text) return;
    }
    var key = BACKUP_PREFIX + new Date().toISOString() + '_' + sourceKey;
    while (keys.indexOf(key) >= 0) key += '+';
    localStorage.setItem(key, text);
    keys.push(key);
    keys.sort();
    while (keys.length > BACKUPS_KEPT) localStorage.removeItem(keys.shift());
  }

  // Written only when it changes: every tick saves, and an unchanged text
  // written again still repaints the status line once a second.
  function updateSyncStatus(text) {
    var element = document.getElementById('sync-status');
    if (element && element.textContent !== text) element.textContent = text;
  }

  // What the host last reported about the disk: the status text of the
  // fault while saves do not reach it, empty while they do.
  var diskFault = '';
  // Set when the host could not make sure the stored record was read: the
  // record shown may be empty, and a save would replace the stored one once
  // the disk takes writes again. Nothing is written for the rest of the run.
  var savesHeld = false;
  var savedKey = null;  // the value of LAST_KEY as this page last wrote or read it

  function savedStatus(name) {
    return diskFault || (typeof name === 'string' && name !== '' ? STATUS_SYNCED : STATUS_LOCAL);
  }

  // Writes the whole record; true when the store took it. A refused write
  // (store full) leaves the record in memory untouched; the next save that
  // succeeds writes all of it.
  function saveRecord() {
    if (savesHeld) {
      updateSyncStatus(diskFault || STATUS_RESTART);
      return false;
    }
    var name = accountName();
    var key = getStorageKey(name);
    flushTickSecondsElsewhere(key);
    try {
      // Inside the guard too: a record nested deeper than the engine can
      // encode must not throw out of every tick.
      var text = JSON.stringify(db);
      if (hasOwn(unusableTexts, key)) {
        keepBackup(key, unusableTexts[key]);
        delete unusableTexts[key];
      }
      localStorage.setItem(key, text);
    } catch (error) {
      if (tickSeconds) tickSeconds.behind = true;
      updateSyncStatus(isStoreFull(error) ? STATUS_STORE_FULL : STATUS_SAVE_FAILED);
      return false;
    }
    startTickSeconds(key);
    rememberKey(key);
    // The web view accepts a write it cannot put on disk; the host's report
    // is the only sign of it.
    updateSyncStatus(savedStatus(name));
    return true;
  }

  function saveData() {
    saveRecord();
  }

  // Nothing remembered means the guest key, so a guest never gets the key.
  function rememberKey(key) {
    if (savedKey === null) savedKey = readStored(LAST_KEY) || GUEST_KEY;
    if (savedKey === key) return;
    try {
      localStorage.setItem(LAST_KEY, key);
      savedKey = key;
    } catch (error) {
      // The record itself is saved; start-up falls back to the guest key.
    }
  }

  // ---------------------------------------------------------------- seconds between whole saves
  //
  // Every save rewrites the whole record, megabytes after a few years of
  // history, and a running task would do that every second. So a tick that
  // changes nothing but the running tasks' seconds writes only those seconds,
  // to one small key; the whole record is written on every other change and
  // on every FULL_SAVE_TICKS-th tick, so a program that reads only the record
  // key is never a minute behind.
  //
  // The small key names the record key it belongs to and carries that
  // record's entry for the day as it was last written there ("base"). Loading
  // applies the seconds only while the record still holds exactly that entry:
  // a small key older than the record (a reset, any later save), meant for
  // another record or another day's entry, or unreadable, changes nothing.
  var SECONDS_KEY = 'orvalen_tick_seconds';
  var FULL_SAVE_TICKS = 60;
  // { key, day, head: the small key's text up to its seconds, seconds: id ->
  // count, ticks: small writes since the whole save, behind: the last whole
  // save was refused }, or null before the first whole save.
  var tickSeconds = null;
  // The small key may hold seconds that the record key does not.
  var secondsKeyDirty = false;

  function applyTickSeconds(record, key, text) {
    var saved;
    try {
      saved = JSON.parse(text);
    } catch (error) {
      return false;
    }
    if (!isMap(saved) || saved.key !== key || typeof saved.day !== 'string' ||
        typeof saved.base !== 'string' || !isMap(saved.seconds)) return false;
    var history = record.history;
    var entry = isMap(history) && hasOwn(history, saved.day) ? history[saved.day] : null;
    if (!isMap(entry) || !isMap(entry.tasks)) return false;
    try {
      if (JSON.stringify(entry) !== saved.base) return false;
    } catch (error) {
      return false;
    }
    var changed = false;
    Object.keys(saved.seconds).forEach(function (id) {
      var seconds = saved.seconds[id];
      var state = hasOwn(entry.tasks, id) ? entry.tasks[id] : null;
      if (!isMap(state) || typeof seconds !== 'number' || Math.floor(seconds) !== seconds) return;
      var counted = Number(state.elapsedSeconds);
      if (!isFinite(counted)) counted = 0;
      // More than a day's worth on top of the record cannot come from ticks.
      if (seconds > counted && seconds - counted <= 86400) {
        state.elapsedSeconds = seconds;
        changed = true;
      }
    });
    return changed;
  }

  function writeSecondsKey(text) {
    localStorage.setItem(SECONDS_KEY, text);
  }

  // After a whole save under `key`: the small key starts over from what the
  // record now holds, and an older one is overwritten so it cannot apply to
  // a later record that happens to hold the same entry again.
  function startTickSeconds(key) {
    var day = getTodayStr();
    var entry = isMap(db.history) && hasOwn(db.history, day) ? db.history[day] : null;
    tickSeconds = null;
    if (isMap(entry)) {
      try {
        tickSeconds = {
          key: key,
          day: day,
          head: '{"key":' + JSON.stringify(key) + ',"day":' + JSON.stringify(day) +
            ',"base":' + JSON.stringify(JSON.stringify(entry)) + ',"seconds":',
          seconds: {},
          ticks: 0,
          behind: false
        };
      } catch (error) {
        tickSeconds = null;
      }
    }
    if (!secondsKeyDirty) return;
    try {
      writeSecondsKey(tickSeconds ? tickSeconds.head + '{}}' : '{}');
      secondsKeyDirty = false;
    } catch (error) {
      // Still dirty: the next whole save tries again.
    }
  }

  // The account changed since the last whole save: seconds counted for the
  // record it was bound to go into that record before the small key moves on.
  function flushTickSecondsElsewhere(key) {
    if (!tickSeconds || !secondsKeyDirty || tickSeconds.key === key) return;
    try {
      var other = JSON.parse(localStorage.getItem(tickSeconds.key));
      if (isMap(other) && applyTickSeconds(other, tickSeconds.key, localStorage.getItem(SECONDS_KEY))) {
        localStorage.setItem(tickSeconds.key, JSON.stringify(other));
      }
    } catch (error) {
      // The small key keeps them until it is overwritten.
    }
  }

  // One tick counted `counted` ([id, seconds] pairs) on `day`. Whole save
  // when needed, the small key otherwise; when the store refuses the whole
  // record, the seconds still go to the small key beside the record they
  // extend.
  function saveTick(day, counted, statusChanged) {
    if (savesHeld) {
      saveData();
      return;
    }
    var key = getStorageKey(accountName());
    var current = tickSeconds && tickSeconds.key === key && tickSeconds.day === day ? tickSeconds : null;
    if (current) {
      counted.forEach(function (pair) { current.seconds[pair[0]] = pair[1]; });
    }
    if (!current || statusChanged || current.behind || current.ticks >= FULL_SAVE_TICKS - 1) {
      if (saveRecord() || !current) return;
    }
    try {
      writeSecondsKey(current.head + JSON.stringify(current.seconds) + '}');
    } catch (error) {
      if (!current.behind) updateSyncStatus(isStoreFull(error) ? STATUS_STORE_FULL : STATUS_SAVE_FAILED);
      return;
    }
    current.ticks++;
    secondsKeyDirty = true;
    if (!current.behind) updateSyncStatus(savedStatus(accountName()));
  }

  // Reports from the host, sent as a window event `detail`:
  //   { disk: 'ok' | 'failed' | 'full', held }  whether saves reach the
  //     disk; `held`: the stored record may not have been read, so hold saves
  //   { damaged: { kept, restored } }      the storage file could not be
  //     opened and was moved aside to `kept`; `restored` says where the
  //     record now shown came from: 'file' (rows read from the damaged file),
  //     'copy' (the start-up copy of an earlier day) or 'none'.
  function onHostReport(event) {
    var detail = event && isMap(event.detail) ? event.detail : {};
    if (isMap(detail.damaged)) tellDamagedStore(detail.damaged);
    if (detail.held === true) savesHeld = true;
    if (detail.disk === 'full' || detail.disk === 'failed') {
      diskFault = detail.disk === 'full' ? STATUS_STORE_FULL : STATUS_SAVE_FAILED;
      updateSyncStatus(diskFault);
    } else if (detail.disk === 'ok' && (diskFault || savesHeld)) {
      diskFault = '';
      saveData();
    }
  }

  // The folder and the file name on lines of their own: the web view's
  // alert box sizes itself for wider lines than it shows, and cuts off the
  // end of a long wrapped path.
  function tellDamagedStore(damaged) {
    var kept = typeof damaged.kept === 'string' ? damaged.kept : '';
    var cut = Math.max(kept.lastIndexOf('/'), kept.lastIndexOf('\\')) + 1;
    var first = damaged.restored === 'file' ? '本地数据文件已损坏，已从中恢复可读取的记录。'
      : damaged.restored === 'copy' ? '本地数据文件已损坏，已从最近的启动副本恢复记录。'
        : '本地数据文件已损坏，其中的记录无法读取。';
    updateSyncStatus(damaged.restored === 'none' ? '本地数据文件已损坏，原文件已保留' : '本地数据文件已损坏，记录已恢复');
    alert([first, '原文件没有删除，已改名保留在：', kept.slice(0, cut), kept.slice(cut)].join('\n'));
  }

  function getTodayStr() {
    return dayKeyOf(new Date());
  }

  function initTodayHistory() {
    var today = getTodayStr();
    if (!isMap(db.history)) db.history = {};
    var record = db.history[today];
    if (!isMap(record)) {
      record = db.history[today] = { notes: '', tasks: {} };
    } else if (!isMap(record.tasks)) {
      record.tasks = {};
    }

    var settings = db.settings;
    if (!isMap(settings) || !Array.isArray(settings.tasks) || settings.tasks.length === 0) {
      var role = isMap(settings) && settings.role ? settings.role : 'general';
      settings = db.settings = getDefaultDB().settings;
      settings.role = role;
      settings.tasks = presetTasksCopy(role);
    }

    settings.tasks.forEach(function (configured) {
      if (isMap(configured) && !isMap(record.tasks[configured.id])) {
        record.tasks[configured.id] = newTaskState();
      }
    });
  }

  // ---------------------------------------------------------------- timers

  // Operations on an id that is no longer configured (a card left over from
  // a cancelled settings edit) change nothing and only redraw the panel.
  function startTimer(taskId) {
    var target = todayTarget(taskId);
    if (!target) { UI.render(); return; }

    if (!target.task.isParallel) {
      var tasks = configuredTasks();
      var states = dayTasks(getTodayStr()) || {};
      for (var i = 0; i < tasks.length; i++) {
        var other = tasks[i];
        if (!isMap(other) || other.isParallel || other.id === target.task.id) continue;
        var state = states[other.id];
        if (isMap(state) && state.status === 'running') {
          alert('【' + other.name + '】正在进行中！请先暂停当前串行任务，才能执行新的串行任务。');
          return;
        }
      }
    }

    target.state.status = 'running';
    saveData();
    UI.render();
    startInterval();
  }

  function pauseTimer(taskId) {
    var target = todayTarget(taskId);
    if (!target) { UI.render(); return; }
    target.state.status = 'paused';
    saveData();
    UI.render();
  }

  function resetTimer(taskId) {
    var target = todayTarget(taskId);
    if (!target) { UI.render(); return; }
    var state = target.state;
    state.elapsedSeconds = 0;
    state.status = 'idle';
    state.completed = false;
    state.promptedEnd = false;
    saveData();
    UI.render();
  }

  function toggleComplete(taskId) {
    var target = todayTarget(taskId);
    if (!target) { UI.render(); return; }
    var state = target.state;
    state.completed = !state.completed;
    state.status = state.completed ? 'completed' : 'idle';
    saveData();
    UI.render();
  }

  // One clock reading serves both the day key and the deadline test, so a
  // tick that straddles midnight cannot mix two days. The first tick of a new
  // day creates its record and redraws: a task that ran at the change keeps
  // its seconds on the earlier day, and its card shows it stopped.
  function tick() {
    var now = new Date();
    var states = dayTasks(dayKeyOf(now));
    if (!states) {
      initTodayHistory();
      UI.render();
      states = dayTasks(dayKeyOf(now));
      if (!states) return;
    }

    var second = secondOfDay(now);
    var counted = [];
    var prompted = false;
    var tasks = configuredTasks();
    for (var i = 0; i < tasks.length; i++) {
      var current = tasks[i];
      if (!isMap(current)) continue;
      var state = states[current.id];
      if (!isMap(state) || state.status !== 'running') continue;

      if (second >= getSecondsFromTimeStr(current.endTime) && !state.promptedEnd) {
        state.status = 'paused';
        state.promptedEnd = true;
        prompted = true;
        UI.showDeadlineModal(current.id, current.name);
      } else {
        var elapsed = Number(state.elapsedSeconds);
        state.elapsedSeconds = (isFinite(elapsed) ? elapsed : 0) + 1;
        counted.push([current.id, state.elapsedSeconds]);
      }
    }

    if (counted.length > 0) {
      saveTick(dayKeyOf(now), counted, prompted);
      UI.render();
    } else {
      clearInterval(timerInterval);
      timerInterval = null;
    }
  }

  function startInterval() {
    if (timerInterval !== null && timerInterval !== undefined) clearInterval(timerInterval);
    timerInterval = setInterval(tick, 1000);
  }

  function getSecondsFromTimeStr(timeStr) {
    if (timeStr === undefined || timeStr === null || timeStr === '') return 0;
    var text;
    try {
      text = String(timeStr);
    } catch (error) {
      return 0;  // a list nested too deep to convert: bad stored data
    }
    var fields = text.split(':');
    var hours = parseInt(fields[0], 10);
    var minutes = parseInt(fields[1], 10);
    return (isNaN(hours) ? 0 : hours) * 3600 + (isNaN(minutes) ? 0 : minutes) * 60;
  }

  function isTimeInSlot(startTime, endTime) {
    if (!startTime || !endTime) return false;
    var second = secondOfDay(new Date());
    return second >= getSecondsFromTimeStr(startTime) && second <= getSecondsFromTimeStr(endTime);
  }

  // ---------------------------------------------------------------- streaks

  // Walks back one date per step, so every day key is visited exactly once
  // whatever the local clock changes do.
  function calculateStreak(taskId) {
    var today = getTodayStr();
    var key = today;
    var streak = 0;
    for (;;) {
      var states = dayTasks(key);
      var state = states && hasOwn(states, taskId) ? states[taskId] : null;
      if (isMap(state) && state.completed === true) {
        streak++;
      } else if (key !== today) {
        break;
      }
      key = previousDayKey(key);
      if (streak > 365) break;
    }
    return streak;
  }

  // ---------------------------------------------------------------- sync client

  function getApiBase() {
    var origin = location.origin;
    // Custom schemes may report an opaque origin; the address still names it.
    if (!origin || origin === 'null') origin = location.protocol + '//' + location.host;
    return origin;
  }

  async function apiCall(method, path, body) {
    var options = {
      method: method,
      headers: { Accept: 'application/json' },
      credentials: 'include'
    };
    if (body !== undefined && body !== null) {
      options.headers['Content-Type'] = 'application/json';
      options.body = JSON.stringify(body);
    }
    // The request still goes to the page's own origin; the desktop host
    // passes it on to the server named here (a browser's origin ignores it).
    var server = readStored(SYNC_SERVER_KEY);
    if (server) options.headers[SYNC_SERVER_HEADER] = server;
    var response = await fetch(getApiBase() + path, options);
    var data = {};
    try {
      var parsed = JSON.parse(await response.text());
      // Callers read members: an answer that is not an object reads as empty.
      if (isMap(parsed)) data = parsed;
    } catch (error) {
      // Not JSON (the page scheme's plain-text not-found answer): empty.
    }
    return { status: response.status, data: data };
  }

  async function checkServerAuth() {
    var answer = await apiCall('GET', '/api/auth/status');
    if (answer.data.authenticated !== true) return false;
    ensureAccount().username = answer.data.username;
    updateSyncStatus(STATUS_CONNECTED);
    return true;
  }

  async function pushToServer() {
    var answer = await apiCall('POST', '/api/sync', { settings: db.settings, history: db.history });
    return answer.data.ok;
  }

  // Only an object can stand in for the local settings; any other value would
  // throw the local record away for nothing.
  async function pullFromServer() {
    var answer = await apiCall('GET', '/api/data');
    if (answer.status !== 200 || !isMap(answer.data.settings)) return false;
    // The pull replaces the record wholesale: the record it replaces is kept
    // under a backup key first, and one the store cannot keep is not replaced.
    try {
      keepBackup(getStorageKey(accountName()), JSON.stringify(db));
    } catch (error) {
      return false;
    }
    db.settings = answer.data.settings;
    db.history = isMap(answer.data.history) ? answer.data.history : {};
    saveData();
    UI.render();
    return true;
  }

  async function syncData(isManual) {
    var name = accountName();
    if (isManual && (typeof name !== 'string' || name === '')) {
      alert('当前为本地离线模式。请在"设置"中绑定云端账号以实现多端同步。');
      return;
    }
    if (!(await checkServerAuth())) {
      if (isManual) alert('云端未连接。请在设置中输入账号密码并绑定。');
      return;
    }
    if ((await pushToServer()) === true) {
      updateSyncStatus(STATUS_SYNCED);
      if (isManual) alert('云端数据同步成功！');
    }
  }

  async function doCloudLogin(username, password) {
    var answer = await apiCall('POST', '/api/auth/login', { username: username, password: password });
    if (answer.status !== 200) {
      var error = answer.data.error;
      return { ok: false, error: typeof error === 'string' && error !== '' ? error : '认证失败' };
    }
    ensureAccount().username = username;
    updateSyncStatus(STATUS_CONNECTED);
    await pullFromServer();
    saveData();
    return { ok: true };
  }

  // ---------------------------------------------------------------- page globals

  page.ROLE_PRESETS = ROLE_PRESETS;
  page.QUOTES = QUOTES;
  page.getDefaultDB = getDefaultDB;
  page.getStorageKey = getStorageKey;
  page.loadData = loadData;
  page.saveData = saveData;
  page.updateSyncStatus = updateSyncStatus;
  page.getTodayStr = getTodayStr;
  page.initTodayHistory = initTodayHistory;
  page.startTimer = startTimer;
  page.pauseTimer = pauseTimer;
  page.resetTimer = resetTimer;
  page.toggleComplete = toggleComplete;
  page.startInterval = startInterval;
  page.getSecondsFromTimeStr = getSecondsFromTimeStr;
  page.isTimeInSlot = isTimeInSlot;
  page.calculateStreak = calculateStreak;
  page.getApiBase = getApiBase;
  page.apiCall = apiCall;
  page.checkServerAuth = checkServerAuth;
  page.pushToServer = pushToServer;
  page.pullFromServer = pullFromServer;
  page.syncData = syncData;
  page.doCloudLogin = doCloudLogin;

  if (typeof page.addEventListener === 'function') page.addEventListener(HOST_EVENT, onHostReport);
})(this);

var db = loadData();
var timerInterval = null;
var pendingPromptTaskId = null;
