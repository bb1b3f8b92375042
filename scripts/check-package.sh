#!/usr/bin/env bash
# Checks the Debian package built by scripts/package.sh: lintian, installation
# with apt, the installed programs and menu entry, then purge leaving nothing.
# Usage: scripts/check-package.sh [tormalin_<version>_amd64.deb]   (needs root or sudo)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
newest="$(find "$here" -maxdepth 1 -name 'tormalin_*_amd64.deb' | sort | tail -1)"
deb="$(readlink -f "${1:-$newest}")"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

echo "== lintian"
# Only informational tags remain (unneeded .comment sections left by the
# toolchain); any error fails the check, warnings are printed.
lintian --fail-on error --suppress-tags binary-has-unneeded-section "$deb"

files=$(dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' | grep -v '/$')

echo "== install"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
[ "$(command -v Tormalin)" = /usr/bin/Tormalin ]
/usr/bin/Tormalin --version
[ "$(stat -c '%U:%G %a' /etc/tormalin/tormalin.conf)" = "root:tormalin 640" ]

echo "== installed programs"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export TORMALIN_CONFIG_DIR="$home/config" XDG_CONFIG_HOME="$home/xdg" TMPDIR="$home"
/usr/bin/tormalin-reg add '\Software\Ostrevalde\Database' /v Conexao /t REG_DWORD /d 0
/usr/bin/tormalin-reg query '\Software\Ostrevalde\Database' | grep -q 'Conexao    REG_DWORD    0x0'
# The window comes up offscreen and keeps running until stopped.
set +e
QT_QPA_PLATFORM=offscreen timeout -s TERM 5 /usr/bin/Tormalin
code=$?
set -e
[ "$code" -eq 124 ] || { echo "Tormalin ended with $code before the timeout"; exit 1; }
desktop-file-validate /usr/share/applications/tormalin.desktop
man -w Tormalin >/dev/null && man -w tormalin-reg >/dev/null && man -w tormalin-history >/dev/null
/usr/bin/tormalin-history --json >/dev/null

echo "== purge"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tormalin >/dev/null
left=0
for f in $files; do
  if [ -e "$f" ]; then echo "left behind: $f"; left=1; fi
done
[ ! -e /etc/tormalin ] || { echo "left behind: /etc/tormalin"; left=1; }
exit $left
