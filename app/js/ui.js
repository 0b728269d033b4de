// Orvalen v16.6 - UI Rendering
//
// The UI object: the task panel, the deadline prompt, the review dialog and
// the settings dialog with its task editor. Depends on the page globals set by
// js/app.js (db, timerInterval, pendingPromptTaskId, ROLE_PRESETS, QUOTES and
// the store, timer and sync functions).
var UI = (function () {
  'use strict';

  const DAY_MS = 86400000;
  const EDITABLE_FIELDS = ['name', 'targetHours', 'startTime', 'endTime', 'isParallel'];
  const FIELD_CLASS = 'bg-black/30 border border-white/10 rounded p-1.5 text-xs text-slate-200';
  const hasOwn = (obj, key) => obj != null && Object.prototype.hasOwnProperty.call(obj, key);
  // A stored list may hold entries that are not task objects; they cannot be
  // drawn, and must not stop the page.
  const isTask = (t) => t !== null && typeof t === 'object';

  // ---------------------------------------------------------------- helpers

  const byId = (id) => document.getElementById(id);

  // The sync server field: empty means the page's own origin. Only an https
  // address, or plain http on this machine, is kept, in its origin form; the
  // desktop host applies the same rule before it passes anything on.
  const SYNC_SERVER_KEY = 'dayloom_v16_sync_server';
  const SERVER_REFUSED = '同步服务器地址无效：请填写 https:// 开头的地址（http:// 仅限本机地址 localhost、127.0.0.1、::1）。';

  function syncServerAddress(text) {
    const value = String(text).trim();
    if (value === '') return '';
    if (!/^https?:\/\//i.test(value) || /[\s@?#\\%]/.test(value)) return null;
    let url;
    try {
      url = new URL(value);
    } catch (err) {
      return null;
    }
    const host = url.hostname;
    const hostOk = /^(\[[0-9a-f:.]+\]|[a-z0-9_-]+(\.[a-z0-9_-]+)*)$/.test(host);
    const loopback = host === 'localhost' || host === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(host);
    if (!hostOk || url.pathname !== '/' || (url.protocol === 'http:' && !loopback)) return null;
    return url.origin;
  }

  function storedSyncServer() {
    try {
      return localStorage.getItem(SYNC_SERVER_KEY) || '';
    } catch (err) {
      return '';
    }
  }

  // Keeps the field's server, or refuses it with an alert; false when refused.
  function keepSyncServer() {
    const server = syncServerAddress(byId('cfg-server').value);
    if (server === null) {
      alert(SERVER_REFUSED);
      return false;
    }
    try {
      if (server) localStorage.setItem(SYNC_SERVER_KEY, server);
      else localStorage.removeItem(SYNC_SERVER_KEY);
    } catch (err) {
      // Storage refused the write: the previous server stays in use.
    }
    byId('cfg-server').value = server;
    return true;
  }

  // The app runs all day and renders every second while a task runs: touch the
  // DOM only where a value actually changed, so nothing is re-laid-out or
  // repainted needlessly and running animations are left alone.
  function setText(el, text) {
    if (el && el.textContent !== text) el.textContent = text;
  }
  function setClass(el, cls) {
    if (el && el.className !== cls) el.className = cls;
  }
  function setWidth(el, pct) {
    const w = Math.min(100, Math.max(0, pct)) + '%';
    if (el && el.style.width !== w) el.style.width = w;
  }
  function setValue(el, value) {
    if (el && el.value !== value) el.value = value;
  }

  function make(tag, cls, text) {
    const el = document.createElement(tag);
    if (cls) el.className = cls;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  // Sets "before name after" as text, the name isolated in a <bdi>: names
  // come from the record, and one with right-to-left text or an unclosed
  // direction mark must not reorder the text around it.
  function setTextAround(el, before, name, after) {
    el.replaceChildren(before, make('bdi', '', name), after);
  }

  function presetFor(role) {
    const key = role || 'general';
    return hasOwn(ROLE_PRESETS, key) ? ROLE_PRESETS[key] : ROLE_PRESETS.general;
  }

  function toSeconds(v) {
    const n = Math.floor(Number(v));
    return Number.isFinite(n) && n > 0 ? n : 0;
  }

  function elapsedText(e) {
    const h = Math.floor(e / 3600);
    const m = Math.floor((e % 3600) / 60);
    return (h > 0 ? h + 'h ' : '') + m + 'm ' + (e % 60) + 's';
  }

  // Stored values are shown as String() writes them; null and undefined as
  // empty, and so is a list nested too deep to convert (bad stored data),
  // which would otherwise stop the render.
  function textOf(value) {
    if (value == null) return '';
    try {
      return String(value);
    } catch (error) {
      return '';
    }
  }

  // Day of the year of the local calendar date (1 January is 1). Counted in
  // calendar days, so a clock change since new year does not shift it.
  function dayOfYear(now) {
    const y = now.getFullYear();
    return Math.round((Date.UTC(y, now.getMonth(), now.getDate()) - Date.UTC(y - 1, 11, 31)) / DAY_MS);
  }

  // Neighbouring day keys by plain calendar arithmetic (on the UTC calendar,
  // which has no clock changes): a step never repeats or skips a date.
  function shiftDayKey(key, days) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(key));
    const base = m ? Date.UTC(+m[1], +m[2] - 1, +m[3]) : NaN;
    if (!Number.isFinite(base)) return null;
    return new Date(base + days * DAY_MS).toISOString().slice(0, 10);
  }

  let dateFormat = null;
  function dateLine(now) {
    if (!dateFormat) {
      dateFormat = new Intl.DateTimeFormat('zh-CN', { year: 'numeric', month: 'long', day: 'numeric', weekday: 'long' });
    }
    return dateFormat.format(now);
  }

  // ------------------------------------------------------------ task cards

  // The cards on screen, one per configured task, in list order. They are
  // kept between renders and updated in place while the configured task ids
  // stay the same, so the active card's pulse runs on undisturbed.
  let cards = [];
  let cardList = null;

  function buildCard(taskId) {
    const c = { id: taskId, badgeKey: null, action: null };
    c.el = make('div');

    const top = make('div', 'flex items-center justify-between mb-2');
    const left = make('div', 'flex items-center space-x-3');
    c.check = make('input', 'w-4 h-4 rounded text-indigo-600 focus:ring-indigo-500 cursor-pointer');
    c.check.type = 'checkbox';
    c.check.addEventListener('change', () => toggleComplete(taskId));
    const textBlock = make('div');
    c.nameLine = make('div');
    // The name is isolated (see setTextAround); the badges follow it.
    c.nameText = make('bdi');
    c.nameLine.appendChild(c.nameText);
    c.detail = make('div', 'text-[10px] text-slate-400');
    textBlock.append(c.nameLine, c.detail);
    left.append(c.check, textBlock);
    c.elapsed = make('div', 'text-right text-xs font-mono text-indigo-300');
    top.append(left, c.elapsed);

    const track = make('div', 'w-full bg-white/10 h-1.5 rounded-full overflow-hidden mb-2.5');
    c.fill = make('div', 'bg-indigo-500 h-full transition-all duration-300');
    track.appendChild(c.fill);

    const buttons = make('div', 'flex justify-end space-x-2 text-xs');
    c.actionBtn = make('button');
    c.actionBtn.type = 'button';
    c.actionBtn.addEventListener('click', () => { if (c.action) c.action(taskId); });
    const resetBtn = make('button', 'btn-reset', '重置');
    resetBtn.type = 'button';
    resetBtn.addEventListener('click', () => resetTimer(taskId));
    buttons.append(c.actionBtn, resetBtn);

    c.el.append(top, track, buttons);
    return c;
  }

  // Badges follow the name as "name badge badge", separated by single spaces.
  function setBadges(c, badges) {
    let key = '';
    for (const b of badges) key += b[0] + '\u0000' + b[1] + '\u0001';
    if (key === c.badgeKey) return;
    c.badgeKey = key;
    while (c.nameLine.lastChild !== c.nameText) c.nameLine.removeChild(c.nameLine.lastChild);
    for (const b of badges) {
      c.nameLine.appendChild(document.createTextNode(' '));
      c.nameLine.appendChild(make('span', b[0], b[1]));
    }
  }

  function sameIds(list, tasks) {
    if (cardList !== list || cards.length !== tasks.length || list.childElementCount !== tasks.length) return false;
    for (let i = 0; i < tasks.length; i++) {
      if (cards[i].id !== tasks[i].id || cards[i].el.parentNode !== list) return false;
    }
    return true;
  }

  function syncCards(list, tasks) {
    if (sameIds(list, tasks)) return;
    cards = tasks.map((t) => buildCard(t.id));
    cardList = list;
    list.replaceChildren(...cards.map((c) => c.el));
  }

  // -------------------------------------------------- settings being edited

  // The settings dialog edits a copy of the role and the task list; only
  // "保存配置" puts the copy into the record. Until then the record, which a
  // tick renders and saves every second, stays as it was, and closing the
  // dialog any other way drops the copy. The editor sets only the top-level
  // fields of a task, so a copy of each task object is enough.
  let draft = null;

  function newDraft() {
    const s = db.settings;
    const tasks = Array.isArray(s.tasks) ? s.tasks.map((t) => (isTask(t) ? Object.assign({}, t) : t)) : s.tasks;
    return { source: s, role: s.role, tasks };
  }

  // The task list the editor works on: the copy while the dialog is open.
  const editedTasks = () => (draft ? draft.tasks : db.settings.tasks);
  function setEditedTasks(tasks) {
    if (draft) draft.tasks = tasks;
    else db.settings.tasks = tasks;
  }

  // ------------------------------------------------------------ the pulse

  // The active card's glow pulses on a two-second cycle: its border colour and
  // glow go from the pulse-glow rest values to the peak and back, eased in
  // each half. The page sets the phase on the active cards ten times a
  // second. A CSS animation would keep the
  // web view waking for every display frame, even between steps; here each
  // step is one repaint of the active cards and nothing in between. No steps
  // while the page is hidden, while no card is active, or while the desktop
  // asks for less motion (the card then keeps its border, tint and rest glow).
  const PULSE_STEP_MS = 100;
  const PULSE_STEPS = 20;
  const reducedMotion = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null;

  // CSS "ease", cubic-bezier(0.25, 0.1, 0.25, 1), at progress x.
  function ease(x) {
    const bez = (a, b, s) => 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s;
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 30; i++) {
      const mid = (lo + hi) / 2;
      if (bez(0.25, 0.25, mid) < x) lo = mid; else hi = mid;
    }
    return bez(0.1, 1, (lo + hi) / 2);
  }

  // The phase of each step: 0 at rest, 1 at the peak.
  const PULSE_PHASES = Array.from({ length: PULSE_STEPS }, (_, k) => {
    const t = k / (PULSE_STEPS / 2);
    return (t <= 1 ? ease(t) : 1 - ease(t - 1)).toFixed(3);
  });

  // The active cards' elements while a pulse runs.
  const pulse = { cards: [], timer: null };

  function pulseStep() {
    const now = performance.now();
    const phase = PULSE_PHASES[Math.floor(now / PULSE_STEP_MS) % PULSE_STEPS];
    for (const el of pulse.cards) el.style.setProperty('--pulse', phase);
    pulse.timer = setTimeout(pulseStep, PULSE_STEP_MS - (now % PULSE_STEP_MS) + 1);
  }

  function updatePulse() {
    const run = pulse.cards.length > 0 && !document.hidden && !(reducedMotion && reducedMotion.matches);
    if (run && pulse.timer === null) {
      pulseStep();
    } else if (!run && pulse.timer !== null) {
      clearTimeout(pulse.timer);
      pulse.timer = null;
    }
  }

  document.addEventListener('visibilitychange', updatePulse);
  if (reducedMotion && reducedMotion.addEventListener) reducedMotion.addEventListener('change', updatePulse);

  // --------------------------------------------------------------- the UI

  const UI = {
    _reviewDate: null,

    render() {
      initTodayHistory();
      const today = getTodayStr();
      const now = new Date();

      setText(byId('date-str'), dateLine(now));
      setText(byId('role-badge'), presetFor(db.settings.role).name);
      setText(byId('quote-text'), QUOTES[dayOfYear(now) % QUOTES.length]);

      const list = byId('task-list');
      const tasks = db.settings.tasks.filter(isTask);
      const dayTasks = db.history[today].tasks;
      if (list) syncCards(list, tasks);

      let completedCount = 0;
      let anyRunning = false;
      const nowSec = now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds();

      tasks.forEach((task, i) => {
        const st = hasOwn(dayTasks, task.id) && dayTasks[task.id]
          ? dayTasks[task.id]
          : { completed: false, elapsedSeconds: 0, status: 'idle', promptedEnd: false };
        if (st.completed) completedCount++;

        const inSlot = isTimeInSlot(task.startTime, task.endTime);
        const expired = nowSec > getSecondsFromTimeStr(task.endTime);
        if (st.status === 'running' && expired && !st.promptedEnd) {
          st.status = 'paused';
          st.promptedEnd = true;
          UI.showDeadlineModal(task.id, task.name);
        }
        const running = st.status === 'running';
        const paused = st.status === 'paused';
        if (running) anyRunning = true;

        const c = list ? cards[i] : null;
        if (!c) return;

        const targetSec = (Number(textOf(task.targetHours)) || 1) * 3600;
        const e = toSeconds(st.elapsedSeconds);
        const pct = Math.min(100, Math.round((e / targetSec) * 100));
        const windowText = task.startTime && task.endTime ? textOf(task.startTime) + ' - ' + textOf(task.endTime) : '';

        const badges = [];
        if (task.isParallel === true) badges.push(['badge-parallel', '并行']);
        const streak = calculateStreak(task.id);
        if (streak > 0) badges.push(['badge-streak', '🔥 ' + streak + '天']);
        if (!st.completed) {
          if (inSlot) badges.push(['badge-status badge-active', '当前进行']);
          else if (expired) badges.push(['badge-status badge-expired', '已超期']);
          else badges.push(['badge-status badge-idle', '未开始']);
        }

        let style = 'task-card-default';
        if (st.completed) style = 'task-card-completed';
        else if (inSlot || running) style = 'task-card-active active-task-card';
        setClass(c.el, 'task-card ' + style);

        if (c.check.checked !== !!st.completed) c.check.checked = !!st.completed;
        setText(c.nameText, textOf(task.name));
        setClass(c.nameLine, st.completed ? 'text-sm font-medium line-through opacity-75' : 'text-sm font-medium');
        setBadges(c, badges);
        setText(c.detail, windowText + ' | 目标: ' + (task.targetHours == null ? 0 : textOf(task.targetHours)) + '小时');
        setText(c.elapsed, elapsedText(e));
        setWidth(c.fill, pct);

        if (running) {
          c.action = pauseTimer;
          setClass(c.actionBtn, 'btn-pause');
          setText(c.actionBtn, '暂停记录');
        } else {
          c.action = startTimer;
          setClass(c.actionBtn, 'btn-start');
          setText(c.actionBtn, paused ? '恢复' : '现在做');
        }
      });

      setText(byId('progress-text'), '已完成 ' + completedCount + ' / ' + tasks.length);

      pulse.cards = list ? cards.filter((c) => c.el.classList.contains('active-task-card')).map((c) => c.el) : [];
      updatePulse();

      if (anyRunning && !timerInterval) startInterval();
    },

    // ------------------------------------------------------ deadline prompt

    showDeadlineModal(taskId, taskName) {
      pendingPromptTaskId = taskId;
      setTextAround(byId('deadline-msg'), '任务【', textOf(taskName), '】已到达设定的结束时间。请选择接下来的操作：');
      byId('deadline-modal').classList.remove('hidden');
    },

    handleDeadlineChoice(choice) {
      byId('deadline-modal').classList.add('hidden');
      const taskId = pendingPromptTaskId;
      if (taskId === null || taskId === undefined || taskId === '') return;
      // Emptied before the render below, which may raise a new prompt whose
      // pending task must survive this choice.
      pendingPromptTaskId = null;

      // The day key may have changed while the dialog was open: make sure the
      // current day's record exists. A task no longer configured has no entry
      // to apply the choice to, and the choice is dropped.
      initTodayHistory();
      const day = db.history[getTodayStr()];
      const st = day && day.tasks && hasOwn(day.tasks, taskId) ? day.tasks[taskId] : null;
      if (!st) return;

      if (choice === 'continue') {
        st.status = 'running';
        startInterval();
      } else {
        st.status = 'idle';
        st.completed = true;
      }
      saveData();
      UI.render();
    },

    // -------------------------------------------------------- review dialog

    openReview(dateStr) {
      const today = getTodayStr();
      const key = typeof dateStr === 'string' && dateStr !== '' ? dateStr : today;
      UI._reviewDate = key;
      const isToday = key === today;
      initTodayHistory();

      const record = hasOwn(db.history, key) ? db.history[key] : null;
      const hasData = !!(record && record.tasks && typeof record.tasks === 'object');

      const notes = byId('review-notes-input');
      setValue(notes, record ? textOf(record.notes) : '');
      setText(byId('review-notes-label'), isToday ? '今日复盘与心得备注' : key + ' 复盘备注');
      setText(byId('review-date-label'), key);
      setText(byId('review-date-sub'), isToday ? '今天' : (hasData ? '已有记录' : '暂无记录'));
      byId('review-today-btn').style.display = isToday ? 'none' : 'block';
      notes.readOnly = !isToday;
      notes.classList.toggle('opacity-60', !isToday);

      const content = byId('review-content');
      const modal = byId('review-modal');
      if (!hasData) {
        content.replaceChildren(make('div', 'text-slate-400 text-center py-4', '当天暂无时间记录'));
        modal.classList.remove('hidden');
        return;
      }

      const tasks = db.settings.tasks.filter(isTask);
      const stateOf = (task) => (hasOwn(record.tasks, task.id) && record.tasks[task.id]) || null;
      let total = 0;
      for (const task of tasks) {
        const st = stateOf(task);
        total += st ? toSeconds(st.elapsedSeconds) : 0;
      }

      const rows = tasks.map((task) => {
        const st = stateOf(task);
        const e = st ? toSeconds(st.elapsedSeconds) : 0;
        const hours = (e / 3600).toFixed(2);
        const percent = total > 0 ? Math.round((e / total) * 100) : 0;
        const state = st && st.completed ? '已完成' : (st && st.status != null ? textOf(st.status) : 'idle');

        const row = make('div', 'bg-white/5 p-3 rounded-lg border border-white/10 space-y-1.5');
        const line = make('div', 'flex justify-between items-center');
        const left = make('div');
        left.append(
          make('bdi', 'font-semibold text-slate-200', textOf(task.name)),
          make('span', 'text-[10px] text-slate-400 ml-2', '(' + state + ')'));
        line.append(left, make('span', 'text-indigo-300 font-mono', hours + ' 小时 (' + percent + '%)'));
        const track = make('div', 'w-full bg-white/10 h-1 rounded-full overflow-hidden');
        const fill = make('div', 'bg-emerald-500 h-full');
        setWidth(fill, percent);
        track.appendChild(fill);
        row.append(line, track);
        return row;
      });

      if (rows.length) content.replaceChildren(...rows);
      else content.replaceChildren(make('div', 'text-slate-400 text-center py-4', '暂无时间数据'));
      modal.classList.remove('hidden');
    },

    closeReview() {
      byId('review-modal').classList.add('hidden');
    },

    goToPrevDay() {
      const key = shiftDayKey(UI._reviewDate || getTodayStr(), -1);
      if (key) UI.openReview(key);
    },

    goToNextDay() {
      const key = shiftDayKey(UI._reviewDate || getTodayStr(), 1);
      if (key && key <= getTodayStr()) UI.openReview(key);
    },

    goToToday() {
      UI.openReview(getTodayStr());
    },

    saveReviewNotes() {
      const key = UI._reviewDate;
      if (!key) return;
      initTodayHistory();
      if (!hasOwn(db.history, key) || !db.history[key]) db.history[key] = { notes: '', tasks: {} };
      db.history[key].notes = byId('review-notes-input').value;
      saveData();
    },

    // ------------------------------------------------------ settings dialog

    openSettings() {
      const s = db.settings;
      // Filling the dialog again after a login keeps the edits, unless the
      // login brought the stored settings of the account in their place.
      if (!draft || draft.source !== s) draft = newDraft();
      setValue(byId('cfg-role'), draft.role || 'general');
      const account = s.account || { username: '', passwordHash: '' };
      const name = account.username ? textOf(account.username) : '';
      byId('cfg-server').value = storedSyncServer();
      byId('cfg-username').value = name;
      byId('cfg-password').value = '';
      const status = byId('account-status');
      if (name) {
        setTextAround(status, '已绑定账号: ', name, '');
        status.className = 'text-[10px] text-emerald-400';
      } else {
        status.textContent = '未登录';
        status.className = 'text-[10px] text-slate-400';
      }
      UI.renderTaskSettingsList();
      byId('settings-modal').classList.remove('hidden');
    },

    closeSettings() {
      draft = null;
      byId('settings-modal').classList.add('hidden');
    },

    onRoleSelectChange() {
      const key = byId('cfg-role').value;
      if (!hasOwn(ROLE_PRESETS, key)) return;
      if (draft) draft.role = key;
      else db.settings.role = key;
      setEditedTasks(JSON.parse(JSON.stringify(ROLE_PRESETS[key].tasks)));
      UI.renderTaskSettingsList();
    },

    renderTaskSettingsList() {
      const list = byId('task-settings-list');
      const edited = editedTasks();
      const tasks = Array.isArray(edited) ? edited : [];
      const rows = [];
      tasks.forEach((task, index) => {
        if (!isTask(task)) return;
        const row = make('div', 'bg-white/5 p-2.5 rounded-lg border border-white/10 space-y-2');

        const first = make('div', 'grid grid-cols-2 gap-2');
        const name = make('input', FIELD_CLASS);
        name.type = 'text';
        name.placeholder = '任务名称';
        name.value = textOf(task.name);
        name.addEventListener('input', () => UI.updateTaskSetting(index, 'name', name.value));
        const target = make('input', FIELD_CLASS);
        target.type = 'number';
        target.step = '0.5';
        target.placeholder = '目标小时';
        target.value = textOf(task.targetHours);
        target.addEventListener('input', () => {
          const n = Number(target.value);
          UI.updateTaskSetting(index, 'targetHours', target.value.trim() !== '' && Number.isFinite(n) ? n : 0);
        });
        first.append(name, target);

        const second = make('div', 'grid grid-cols-3 gap-2 items-center');
        const timeField = (field) => {
          const input = make('input', FIELD_CLASS);
          input.type = 'time';
          input.value = task[field] ? textOf(task[field]) : '';
          input.addEventListener('change', () => UI.updateTaskSetting(index, field, input.value));
          return input;
        };
        const cell = make('div', 'flex justify-between items-center');
        const label = make('label', 'text-[10px] text-slate-300 flex items-center space-x-1 cursor-pointer');
        const parallel = make('input', 'rounded text-indigo-600');
        parallel.type = 'checkbox';
        parallel.checked = task.isParallel === true;
        parallel.addEventListener('change', () => UI.updateTaskSetting(index, 'isParallel', parallel.checked));
        label.append(parallel, make('span', '', '并行'));
        const remove = make('button', 'text-xs text-red-400 hover:text-red-300 px-1', '删除');
        remove.type = 'button';
        remove.addEventListener('click', () => UI.removeTaskRow(index));
        cell.append(label, remove);
        second.append(timeField('startTime'), timeField('endTime'), cell);

        row.append(first, second);
        rows.push(row);
      });
      list.replaceChildren(...rows);
    },

    updateTaskSetting(index, field, value) {
      const tasks = editedTasks();
      if (!Array.isArray(tasks) || !EDITABLE_FIELDS.includes(field)) return;
      if (Number.isInteger(index) && index >= 0 && index < tasks.length && tasks[index]) {
        tasks[index][field] = value;
      }
    },

    addNewTaskRow() {
      if (!Array.isArray(editedTasks())) setEditedTasks([]);
      const tasks = editedTasks();
      // Ids come from the clock; two adds within one millisecond would share
      // an id, and so a day state, so take the next free millisecond.
      let ms = Date.now();
      while (tasks.some((t) => t && t.id === 'custom_' + ms)) ms++;
      tasks.push({
        id: 'custom_' + ms,
        name: '新任务',
        targetHours: 1,
        startTime: '12:00',
        endTime: '13:00',
        isParallel: false,
      });
      UI.renderTaskSettingsList();
    },

    removeTaskRow(index) {
      const tasks = editedTasks();
      if (Array.isArray(tasks) && Number.isInteger(index) && index >= 0 && index < tasks.length) {
        tasks.splice(index, 1);
      }
      UI.renderTaskSettingsList();
    },

    saveSettings() {
      // A refused server address keeps the dialog open and saves nothing.
      if (!keepSyncServer()) return;
      if (draft) db.settings.tasks = draft.tasks;
      db.settings.role = byId('cfg-role').value;
      saveData();
      initTodayHistory();
      UI.render();
      UI.closeSettings();
    },

    async handleCloudLogin() {
      const username = byId('cfg-username').value.trim();
      const password = byId('cfg-password').value.trim();
      if (!username) { alert('请输入通行证用户名'); return; }
      if (!password) { alert('请输入登录密码'); return; }
      // The login goes to the server in the field, which is kept with it.
      if (!keepSyncServer()) return;
      let result;
      try {
        result = await doCloudLogin(username, password);
      } catch (err) {
        // No answer at all: the login ends here without a message, and the
        // dialog keeps what was typed.
        return;
      }
      if (result && result.ok) alert('账号【' + username + '】绑定成功，并已同步云端数据！');
      else alert('登录失败: ' + (result && result.error ? result.error : '认证失败'));
      UI.openSettings();
    },
  };

  return UI;
})();

window.onload = function () { UI.render(); };
