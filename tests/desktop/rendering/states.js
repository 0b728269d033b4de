// The states the rendering comparison shows, in order, and the clicks (by the
// button's text) that lead from one to the next. Shared by the Chromium side
// and the desktop test that drives the real window.
module.exports = [
  { name: 'deadline', clicks: [] },                       // raised by the first render
  { name: 'panel', clicks: ['继续计时'] },
  { name: 'review', clicks: ['检视'] },
  { name: 'settings', clicks: ['完成并关闭', '设置'] },
  { name: 'alert', clicks: ['取消', '同步'] },            // the offline alert
];
