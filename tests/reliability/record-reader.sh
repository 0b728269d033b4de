#!/usr/bin/env bash
# A program that reads only the record key: while a task runs in the real app
# (one year of history), it reads the key straight from the store on disk
# about twice a second. Every read must be a complete, valid record, never
# more than a minute behind the seconds the app has counted and saved.
#   tests/reliability/record-reader.sh [SECONDS=25]
# The app rewrites the whole record at least every 60th second, so only runs
# longer than a minute (--long in run.sh) see the bound itself at work; the
# cadence is checked second by second in the page logic tests.
set -euo pipefail
source "$(dirname "$0")/../harness/desktop.sh"
secs=${1:-25}
trap harness_cleanup EXIT
display_start 960 900

p=$(new_profile)
node "$STORE_JS" history-record 365 >"$p/record.json"
node "$STORE_JS" seed "$p/data" "$p/record.json"
launch_app "$p"
wait_stored_change "$p" 60 >/dev/null || { echo "FAIL record-reader: the task never counted"; exit 1; }

node - "$p/data" "$secs" <<'JS'
const store = require(process.env.STORE_JS);
const [dataHome, secs] = [process.argv[2], Number(process.argv[3])];
const today = () => store.dayKey(new Date());
const sleep = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
let reads = 0, maxLag = 0, first = null, last = null;
const end = Date.now() + secs * 1000;
while (Date.now() < end) {
  const text = store.read(dataHome);
  let r;
  try {
    r = JSON.parse(text);
  } catch (error) {
    console.log(`FAIL record-reader: read ${reads + 1} is not a record: ${String(text).slice(0, 80)}`);
    process.exit(1);
  }
  const day = r && r.settings && r.history && r.history[today()];
  if (!day || r.settings.tasks.length !== 4 || Object.keys(r.history).length !== 366 ||
      Object.keys(day.tasks).length !== 4 || typeof day.tasks[store.RUNNING_TASK].elapsedSeconds !== 'number') {
    console.log(`FAIL record-reader: read ${reads + 1} is not a whole record`);
    process.exit(1);
  }
  const inRecord = day.tasks[store.RUNNING_TASK].elapsedSeconds;
  const counted = store.elapsed(dataHome);
  if (counted !== null) maxLag = Math.max(maxLag, counted - inRecord);
  if (first === null) first = inRecord;
  last = inRecord;
  reads++;
  if (maxLag > 60) {
    console.log(`FAIL record-reader: the record key holds ${inRecord} s, the app has counted ${counted} s`);
    process.exit(1);
  }
  sleep(400);
}
console.log(`PASS record-reader: ${reads} reads over ${secs} s, each a whole record; ` +
  `at most ${maxLag} s behind the count (record key went from ${first} s to ${last} s)`);
JS
