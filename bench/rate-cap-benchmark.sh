#!/usr/bin/env bash
# [internet] max_upload_kbps as measured on a transfer: the internet backup's
# file-server client (build/tests/upload-helper) uploads to a local pyftpdlib
# server under the cap; prints the measured rate against the cap.
# Usage: bench/rate-cap-benchmark.sh [kbps] [size-in-MB]   (default 4000 kbit/s, 8 MB)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
kbps="${1:-4000}"
size_mb="${2:-8}"
bash "$here/scripts/setup.sh" >/dev/null
work="$(mktemp -d)"
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/ftp"
/usr/bin/python3 "$here/tests/support/ftp_server.py" --root "$work/ftp" --user backup --password senha >"$work/port" 2>/dev/null &
server_pid=$!
for _ in $(seq 50); do grep -q PORT "$work/port" && break; sleep 0.1; done
port=$(sed -n 's/^PORT //p' "$work/port")
head -c $(( size_mb * 1024 * 1024 )) /dev/urandom > "$work/arquivo.zip"
start=$(date +%s.%N)
"$here/build/tests/upload-helper" server "127.0.0.1:$port" backup senha /dev/null "$work/arquivo.zip" bkloja.zip "$kbps"
took=$(echo "$(date +%s.%N) - $start" | bc -l)
rate=$(echo "$size_mb * 1024 * 1024 * 8 / 1000 / $took" | bc -l)
printf 'upload of %d MB under a cap of %d kbit/s: %.1f s, %.0f kbit/s measured (%.2f of the cap)\n' \
  "$size_mb" "$kbps" "$took" "$rate" "$(echo "$rate / $kbps" | bc -l)"
