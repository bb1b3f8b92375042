#!/usr/bin/env bash
# Restore benchmark: our restore job against gbak run inside the server on the
# same backup file, side by side in one run.
# Usage: bench/restore-benchmark.sh [size-in-MB]   (the database of backup-benchmark.sh; default 100)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
size_mb="${1:-100}"
bash "$here/scripts/setup.sh" >/dev/null
ISC_PASSWORD="$(bash "$here/scripts/sysdba-password.sh")"
export ISC_PASSWORD ISC_USER=SYSDBA
work="${TORMALIN_BENCH_DIR:-/var/tmp/tormalin-bench}"
db="$work/bench${size_mb}.fdb"
[ -f "$db" ] || { echo "Run bench/backup-benchmark.sh $size_mb first (it generates $db)." >&2; exit 1; }
backup="$work/restore-bench.fbk"
rm -f "$backup" "$work/restored-ours.fdb" "$work/restored-server.fdb"
fbsvcmgr localhost:service_mgr action_backup dbname "$db" bkp_file "$backup"
ls -l "$backup"

start=$(date +%s.%N)
"$here/build/bench/tormalin-bench-restore" "$backup" "$work/restored-ours.fdb"
ours=$(echo "$(date +%s.%N) - $start" | bc)

start=$(date +%s.%N)
ISC_USER=SYSDBA gbak -c -p 4096 -se localhost:service_mgr "$backup" "$work/restored-server.fdb"
server=$(echo "$(date +%s.%N) - $start" | bc)

printf 'restore: ours %.1f s   server-side gbak %.1f s   ratio %.2f\n' "$ours" "$server" "$(echo "$ours / $server" | bc -l)"
rm -f "$backup" "$work/restored-ours.fdb" "$work/restored-server.fdb"
