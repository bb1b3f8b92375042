#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test Tormalin. Idempotent.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  firebird3.0-server firebird3.0-utils firebird-dev
  libzip-dev zlib1g-dev libdeflate-dev libacl1-dev libcurl4-openssl-dev libsodium-dev libsqlite3-dev
  libgtest-dev libgmock-dev
  p7zip-full unzip zip python3-pyftpdlib acl
  fonts-wine xauth bc qt6-translations-l10n man-db
  lintian desktop-file-utils dpkg-dev systemd dbus-daemon python3-aiosmtpd
  shellcheck openssh-server openssh-client python3-openssl
  ceph-mon ceph-mgr ceph-osd radosgw ceph-common s3cmd
  prometheus chromium poppler-utils curl
)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
