#!/usr/bin/env bash
# Builds the Debian package tormalin_<version>_amd64.deb into the project root.
# Usage: scripts/package.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-package"
bash "$here/scripts/install-deps.sh"
# Release build with Debian's hardening flags.
flags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB >/dev/null)
cp "$build"/tormalin_*_amd64.deb "$here/"
ls "$here"/tormalin_*_amd64.deb
