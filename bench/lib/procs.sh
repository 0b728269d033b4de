# Process-tree figures for the benchmarks: the app (or a browser) and all its
# living descendants, their processor ticks and their proportional set size.
# Source it after tests/harness/desktop.sh.

# The process and all its living descendants, one id a line.
tree_pids() {
  local root=$1 pid ppid f
  declare -A kids=()
  for f in /proc/[0-9]*/stat; do
    { read -r pid _ < "$f"; } 2>/dev/null || continue
    ppid=$(sed -E 's/^.*\) [A-Za-z] ([0-9]+).*/\1/' "$f" 2>/dev/null) || continue
    kids[$ppid]+=" $pid"
  done
  local queue=("$root") out=()
  while [ ${#queue[@]} -gt 0 ]; do
    pid=${queue[0]}; queue=("${queue[@]:1}")
    [ -d "/proc/$pid" ] || continue
    out+=("$pid")
    for f in ${kids[$pid]:-}; do queue+=("$f"); done
  done
  printf '%s\n' "${out[@]}"
}

# Clock ticks of user + system time of a process (without its children).
proc_ticks() {
  sed -E 's/^.*\) //' "/proc/$1/stat" 2>/dev/null | awk '{print $12 + $13}'
}

# "pid ticks" for the whole tree, so a caller can diff per process.
tree_ticks() {
  local p
  for p in $(tree_pids "$1"); do echo "$p $(proc_ticks "$p")"; done
}

# tree_sum ROOT FILE FIELD: FIELD's value in /proc/PID/FILE summed over the tree.
tree_sum() {
  local p sum=0 v
  for p in $(tree_pids "$1"); do
    v=$(awk -v f="$3" '$1 == f {print $2}' "/proc/$p/$2" 2>/dev/null)
    sum=$((sum + ${v:-0}))
  done
  echo "$sum"
}

# Summed proportional set size of the tree, in kB.
tree_pss_kb() { tree_sum "$1" smaps_rollup Pss:; }

# start_counting_app: a fresh profile whose first task runs (with less motion
# asked for when REDUCED_MOTION=1), the app started on it and its window
# found; waits until the stored count moves. Sets p, win and APP_PID.
start_counting_app() {
  p=$(new_profile)
  seed_running "$p" 0
  if [ "${REDUCED_MOTION:-0}" = 1 ]; then
    mkdir -p "$p/config/gtk-3.0"
    printf '[Settings]\ngtk-enable-animations=0\n' >"$p/config/gtk-3.0/settings.ini"
  fi
  launch_app "$p"
  win=$(wait_window "$APP_PID" 20)
  wait_stored_change "$p" 30 >/dev/null || { echo "the running task did not count" >&2; exit 1; }
}

tree_names() {
  local p
  for p in $(tree_pids "$1"); do printf '%s ' "$(cat "/proc/$p/comm" 2>/dev/null)"; done
  echo
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print "n/a"; else if (NR%2) print a[(NR+1)/2]; else printf "%.1f\n", (a[NR/2]+a[NR/2+1])/2}'; }
