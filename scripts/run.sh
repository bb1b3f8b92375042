#!/usr/bin/env bash
# Sets everything up and starts Tormalin on the user's display.
# Usage: scripts/run.sh [--demo] [arguments for Tormalin...]
#   --demo  first creates a small demo database through the local server
#           (see the path it prints) and fills the sibling settings with it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
demo=0
if [ "${1:-}" = "--demo" ]; then demo=1; shift; fi
bash "$here/scripts/setup.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Tormalin needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
  exit 1
fi
if [ "$demo" = 1 ]; then
  bash "$here/scripts/demo-database.sh"
fi
exec "$here/build/src/Tormalin" "$@"
