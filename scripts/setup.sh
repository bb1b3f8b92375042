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
# shellcheck disable=SC2086 # the extra options are meant to split into words
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON ${TORMALIN_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
