#!/usr/bin/env bash
# Builds the dashboard and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "orvalen: no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run this from a desktop session, or under a virtual display: xvfb-run -a $0" >&2
  exit 1
fi
scripts/install-deps.sh
scripts/build.sh
exec build/host/orvalen
