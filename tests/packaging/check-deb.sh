#!/usr/bin/env bash
# Builds the Debian packages and checks them the way a user's machine sees
# them. orvalen: control fields, file list, desktop entry and AppStream data,
# and that the program unpacked from the package alone opens its window and
# shows the page. orvalen-sync: control fields, file list, the systemd unit,
# and that the unpacked service serves the page and its API.
#
# Usage: tests/packaging/check-deb.sh
#   ORVALEN_PKG_BUILD=DIR   build directory (default build/deb-check; kept, so
#                           later runs rebuild incrementally)
# Needs: cmake, dpkg-dev, file, desktop-file-utils, appstream, xvfb, xdotool,
# x11-utils, imagemagick (scripts/install-deps.sh installs them).
set -euo pipefail

# --- Window phase: runs inside xvfb-run, started by the main phase below -----
if [ "${1:-}" = "--window" ]; then
  exe=$2 wm_class_out=$3 shot=$4
  "$exe" 2>"$HOME/stderr.txt" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  # GTK's leader window also carries the title; the page window is the mapped one.
  win=
  for _ in $(seq 100); do
    win=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Orvalen$' 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before its window opened:" >&2; cat "$HOME/stderr.txt" >&2; exit 1; }
    sleep 0.2
  done
  [ -n "$win" ] || { echo "no visible window titled Orvalen within 20 s" >&2; exit 1; }
  xprop -id "$win" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "\(.*\)", "\(.*\)"$/\2/p' >"$wm_class_out"
  # The page is drawn once the view holds more than a blank fill.
  colours=0
  for _ in $(seq 60); do
    if import -window "$win" "png:$shot" 2>/dev/null; then
      colours=$(identify -format '%k' "$shot")
      [ "$colours" -gt 64 ] && break
    fi
    sleep 0.25
  done
  [ "$colours" -gt 64 ] || { echo "the window stayed blank ($colours colours)" >&2; exit 1; }
  kill "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "the program did not end on SIGTERM" >&2; exit 1; fi
  trap - EXIT
  exit 0
fi

# --- Main phase ---------------------------------------------------------------
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${ORVALEN_PKG_BUILD:-$repo/build/deb-check}
version=16.6.0
deb=$build/orvalen_${version}_amd64.deb
sync_deb=$build/orvalen-sync_${version}_amd64.deb
app_id=app.orvalen.dashboard

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; [ -z "${2:-}" ] || printf '%s\n' "$2" | sed 's/^/     /'; }
# check NAME COMMAND...: runs the command, counts it, shows its output on failure.
check() {
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then pass "$name"; else fail "$name" "$out"; fi
}

echo "building the package in $build"
# An existing build tree (such as the test command's own build/) is reused as
# it is configured; a new one is configured without the unit tests.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALEN_BUILD_TESTS=OFF >"$work/configure.log" 2>&1 \
    || { cat "$work/configure.log"; exit 1; }
fi
cmake --build "$build" --target orvalen orvalen-sync -j2 >"$work/build.log" 2>&1 || { tail -n 50 "$work/build.log"; exit 1; }
rm -f "$build"/orvalen_*.deb "$build"/orvalen-sync_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
[ -f "$deb" ] || { echo "cpack made no $deb:"; ls "$build"/*.deb 2>/dev/null; exit 1; }
[ -f "$sync_deb" ] || { echo "cpack made no $sync_deb:"; ls "$build"/*.deb 2>/dev/null; exit 1; }
echo "built $deb and $sync_deb"

# --- Control fields -------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
# Package names of a relation field, one per line, without versions.
names() { field "$1" | tr ',|' '\n\n' | sed 's/(.*)//; s/\[.*\]//; s/^ *//; s/ *$//' | sed '/^$/d'; }

expect_field() {
  local got
  got=$(field "$1")
  if [ "$got" = "$2" ]; then pass "$1 is $2"; else fail "$1 is $2" "got: $got"; fi
}
expect_field Package orvalen
expect_field Version "$version"
expect_field Architecture amd64
expect_field Section utils

depends=$(names Depends)
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libbrotli1 libsoup-3.0-0 libc6; do
  if grep -qx "$lib" <<<"$depends"; then pass "Depends names $lib"; else fail "Depends names $lib" "Depends: $(field Depends)"; fi
done
if grep -q -- '-dev$' <<<"$depends"; then fail "Depends names no development package" "$(field Depends)"; else pass "Depends names no development package"; fi
recommends=$(names Recommends)
for font in fonts-noto-cjk fonts-noto-color-emoji; do
  if grep -qx "$font" <<<"$recommends"; then pass "Recommends $font"; else fail "Recommends $font" "Recommends: $(field Recommends)"; fi
done
maintainer=$(field Maintainer)
if [[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]]; then pass "Maintainer is a name and address"; else fail "Maintainer is a name and address" "$maintainer"; fi
if [ -n "$(field Description | sed -n 2p)" ]; then pass "Description has a summary and a long text"; else fail "Description has a summary and a long text" "$(field Description)"; fi

# --- Contents -------------------------------------------------------------------
# Every file (not directory) the package holds must be one of these, with these
# modes; a stray install rule elsewhere in the tree shows up here.
expected=(
  "-rwxr-xr-x ./usr/bin/orvalen"
  "-rw-r--r-- ./usr/share/applications/$app_id.desktop"
  "-rw-r--r-- ./usr/share/metainfo/$app_id.metainfo.xml"
  "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/orvalen.svg"
)
for png in "$repo"/host/icons/hicolor/*/apps/orvalen.png; do
  expected+=("-rw-r--r-- ./usr/share/icons/hicolor/${png#"$repo"/host/icons/hicolor/}")
done
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
dpkg-deb -c "$deb" >"$work/listing"
awk '$1 !~ /^d/ { print $1, $6 }' "$work/listing" | sort >"$work/actual"
check "file list is exactly the program, desktop entry, metainfo and icons" diff -u "$work/expected" "$work/actual"
check "every entry is owned by root" bash -c "awk '\$2 != \"root/root\"' '$work/listing' | { ! grep .; }"
if grep -q '/16x16/' "$work/expected" && grep -q '/512x512/' "$work/expected"; then
  pass "raster icons span 16 to 512 pixels"
else
  fail "raster icons span 16 to 512 pixels" "$(cat "$work/expected")"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
check "the program is a stripped x86-64 executable" \
  bash -c "file -b '$root/usr/bin/orvalen' | grep -E 'ELF 64-bit .*x86-64.*, stripped'"
wrong_sizes=
for size in "$repo"/host/icons/hicolor/*; do
  n=${size##*/}
  got=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/$n/apps/orvalen.png" 2>&1 || true)
  [ "$got" = "$n" ] || wrong_sizes+="$n/apps/orvalen.png is $got"$'\n'
done
if [ -z "$wrong_sizes" ]; then pass "each raster icon has the size of its folder"; else fail "each raster icon has the size of its folder" "$wrong_sizes"; fi

# --- Desktop entry and AppStream data ----------------------------------------------
desktop=$root/usr/share/applications/$app_id.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
check "desktop-file-validate accepts the desktop entry" desktop-file-validate "$desktop"
# Exit status 3 means errors or warnings; infos and pedantic notes pass.
check "appstreamcli accepts the metainfo" appstreamcli validate --no-net "$metainfo"
check "appstreamcli accepts the installed tree (metainfo matches desktop entry)" \
  appstreamcli validate-tree --no-net "$root"

entry() { sed -n "s/^$1=//p" "$desktop" | head -n1; }
exec_line=$(entry Exec)
if [ "$exec_line" = orvalen ] && [ -x "$root/usr/bin/$exec_line" ]; then
  pass "Exec starts the installed program"
else
  fail "Exec starts the installed program" "Exec=$exec_line"
fi
icon=$(entry Icon)
if [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ]; then
  pass "Icon names the installed theme icon"
else
  fail "Icon names the installed theme icon" "Icon=$icon"
fi
if grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
  && grep -q "<release version=\"$version\"" "$metainfo"; then
  pass "metainfo launches $app_id.desktop and lists release $version"
else
  fail "metainfo launches $app_id.desktop and lists release $version"
fi

# --- The unpacked program opens its window -----------------------------------------
# Only the unpacked root and a scratch home: the page set is inside the binary.
home=$work/home
mkdir -p "$home/run"
chmod 700 "$home/run"
shot=$work/window.png
if env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" LANG=C.UTF-8 \
  timeout 90 xvfb-run -a -s '-screen 0 1280x1024x24' \
  bash "$0" --window "$root/usr/bin/orvalen" "$work/wm_class" "$shot" >"$work/window.log" 2>&1; then
  pass "the unpacked program opens its window titled Orvalen and draws the page"
else
  fail "the unpacked program opens its window titled Orvalen and draws the page" "$(cat "$work/window.log")"
fi
wm_class=$(cat "$work/wm_class" 2>/dev/null || true)
startup_class=$(entry StartupWMClass)
if [ -n "$wm_class" ] && [ "$wm_class" = "$startup_class" ]; then
  pass "StartupWMClass matches the window class ($wm_class)"
else
  fail "StartupWMClass matches the window class" "window class: '$wm_class', StartupWMClass: '$startup_class'"
fi
if [ -d "$home/data/$app_id" ]; then
  pass "the web view keeps its data under the user's data folder"
else
  fail "the web view keeps its data under the user's data folder" "$(cd "$home" && find . -maxdepth 3)"
fi

# --- The sync service's package ----------------------------------------------------
deb=$sync_deb
expect_field Package orvalen-sync
expect_field Version "$version"
expect_field Architecture amd64
expect_field Section net
depends=$(names Depends)
for lib in libmicrohttpd12 libsodium23 libsqlite3-0 libpq5 libbrotli1 libc6; do
  if grep -qx "$lib" <<<"$depends"; then pass "orvalen-sync Depends names $lib"; else fail "orvalen-sync Depends names $lib" "Depends: $(field Depends)"; fi
done
for toolkit in libgtk-3-0 libwebkit2gtk-4.1-0 libsoup-3.0-0; do
  if grep -qx "$toolkit" <<<"$depends"; then fail "orvalen-sync does not depend on $toolkit" "$(field Depends)"; else pass "orvalen-sync does not depend on $toolkit"; fi
done
if grep -q -- '-dev$' <<<"$depends"; then fail "orvalen-sync Depends names no development package" "$(field Depends)"; else pass "orvalen-sync Depends names no development package"; fi
if [ -n "$(field Description | sed -n 2p)" ]; then pass "orvalen-sync Description has a summary and a long text"; else fail "orvalen-sync Description has a summary and a long text"; fi
printf '%s\n' "-rwxr-xr-x ./usr/bin/orvalen-sync" "-rw-r--r-- ./usr/lib/systemd/system/orvalen-sync.service" | sort >"$work/sync-expected"
dpkg-deb -c "$deb" >"$work/sync-listing"
awk '$1 !~ /^d/ { print $1, $6 }' "$work/sync-listing" | sort >"$work/sync-actual"
check "orvalen-sync file list is exactly the program and its systemd unit" diff -u "$work/sync-expected" "$work/sync-actual"
mkdir -p "$work/sync-control"
dpkg-deb -e "$deb" "$work/sync-control"
for script in postinst prerm postrm; do
  check "orvalen-sync $script is an executable shell script" bash -c "[ -x '$work/sync-control/$script' ] && sh -n '$work/sync-control/$script'"
done

sync_root=$work/sync-root
dpkg-deb -x "$deb" "$sync_root"
unit=$sync_root/usr/lib/systemd/system/orvalen-sync.service
for line in "DynamicUser=yes" "StateDirectory=orvalen-sync" "ExecStart=/usr/bin/orvalen-sync serve --listen 127.0.0.1:8420 \$ORVALEN_SYNC_OPTIONS" "KillSignal=SIGTERM"; do
  if grep -qxF "$line" "$unit"; then pass "the unit has $line"; else fail "the unit has $line" "$(cat "$unit")"; fi
done
if command -v systemd-analyze >/dev/null; then
  # The unit names /usr/bin/orvalen-sync, which exists only in the unpacked tree.
  sed "s#/usr/bin/orvalen-sync#$sync_root/usr/bin/orvalen-sync#" "$unit" >"$work/orvalen-sync.service"
  check "systemd-analyze verify accepts the unit" systemd-analyze verify "$work/orvalen-sync.service"
fi
check "the service is a stripped x86-64 executable" \
  bash -c "file -b '$sync_root/usr/bin/orvalen-sync' | grep -E 'ELF 64-bit .*x86-64.*, stripped'"
check "orvalen-sync --help" "$sync_root/usr/bin/orvalen-sync" --help
# The unpacked service, with only a scratch data folder, serves the page.
sync_home=$work/sync-home
mkdir -p "$sync_home"
env -i PATH="$PATH" HOME="$sync_home" "$sync_root/usr/bin/orvalen-sync" serve --listen 127.0.0.1:0 --no-access-log \
  >"$work/sync.out" 2>"$work/sync.err" &
sync_pid=$!
sync_port=
for _ in $(seq 100); do
  sync_port=$(sed -n 's/^orvalen-sync: serving on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/sync.err")
  [ -n "$sync_port" ] && break
  sleep 0.1
done
page_status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:${sync_port:-1}/dashboard.html" || true)
auth=$(curl -s "http://127.0.0.1:${sync_port:-1}/api/auth/status" || true)
kill -TERM "$sync_pid" 2>/dev/null || true
wait "$sync_pid" 2>/dev/null || true
if [ "$page_status" = 200 ] && [ "$auth" = '{"authenticated":false,"username":""}' ]; then
  pass "the unpacked service serves the page and its API"
else
  fail "the unpacked service serves the page and its API" "page: $page_status, status: $auth, stderr: $(cat "$work/sync.err")"
fi
if [ -f "$sync_home/.local/share/orvalen-sync/sync.db" ]; then
  pass "with no --db it keeps its database in the user's data folder"
else
  fail "with no --db it keeps its database in the user's data folder" "$(cd "$sync_home" && find . | head)"
fi

echo
echo "check-deb: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
