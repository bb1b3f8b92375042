#!/usr/bin/env bash
# Installs what is missing, starts the local Firebird server and builds.
# Usage: scripts/setup.sh [build-dir]
# TORMALIN_BUILD_DIR names the build directory, TORMALIN_CMAKE_ARGS adds
# configuration options (e.g. -DTORMALIN_WERROR=ON -DTORMALIN_SANITIZE=ON).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${TORMALIN_BUILD_DIR:-$here/build}}"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/start-firebird.sh"
# Quiet when it works; the whole configure output when it does not.
configure_log="$(mktemp)"
trap 'rm -f "$configure_log"' EXIT
# shellcheck disable=SC2086 # the extra options are meant to split into words
if ! cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    ${TORMALIN_CMAKE_ARGS:-} >"$configure_log" 2>&1; then
  cat "$configure_log" >&2
  echo "setup.sh: a configuração do CMake falhou (acima)." >&2
  exit 1
fi
cmake --build "$build"
