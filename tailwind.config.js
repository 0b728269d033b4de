// Utility classes for the page, compiled offline into app/css/tailwind.css
// (npm run css). Only classes that appear in the page set are emitted, so the
// scripts must write class names out whole for the scan to find them.
/** @type {import('tailwindcss').Config} */
module.exports = {
  content: {
    relative: true,
    files: ['./app/**/*.html', './app/js/**/*.js'],
  },
  theme: {
    extend: {},
  },
  plugins: [],
};
