#!/usr/bin/env bash
# Sets everything up and runs the whole test suite (CTest, GUI offscreen).
# Usage: scripts/test.sh [ctest arguments, e.g. -R Restore]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
export TORMALIN_TEST_SYSDBA_PASSWORD="$(bash "$here/scripts/sysdba-password.sh")"
export QT_QPA_PLATFORM=offscreen
cd "$here/build"
ctest --output-on-failure --timeout 600 "$@"
