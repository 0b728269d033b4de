#!/usr/bin/env bash
# Installs what building and testing Orvalen needs on Debian 12: the Debian
# packages (only those missing) and the pinned npm packages from the lockfile.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libbrotli-dev libsqlite3-dev
  googletest libgtest-dev
  webkit2gtk-driver glib-networking
  curl xvfb xauth xdotool x11-utils openbox wmctrl imagemagick sqlite3 librsvg2-bin
  chromium fonts-noto-cjk fonts-noto-color-emoji
  binutils-mingw-w64-x86-64
  clang libclang-rt-14-dev
  libmicrohttpd-dev libsodium-dev libpq-dev rapidjson-dev postgresql
  wrk nginx-light procps util-linux
  desktop-file-utils appstream dpkg-dev file
  $(command -v npm >/dev/null || echo nodejs npm)
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  echo "Installing Debian packages: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Never let an npm package download a browser: tests use Debian's Chromium.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
