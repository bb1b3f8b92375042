#!/usr/bin/env bash
# Sets everything up and runs the whole test suite (CTest, GUI offscreen).
# Usage: scripts/test.sh [ctest arguments, e.g. -R Restore or -L unit]
# TORMALIN_BUILD_DIR and TORMALIN_CMAKE_ARGS as for scripts/setup.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/setup.sh"
TORMALIN_TEST_SYSDBA_PASSWORD="$(bash "$here/scripts/sysdba-password.sh")"
export TORMALIN_TEST_SYSDBA_PASSWORD
export QT_QPA_PLATFORM=offscreen
cd "${TORMALIN_BUILD_DIR:-$here/build}"
ctest --output-on-failure --timeout 600 "$@"
