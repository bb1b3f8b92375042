#!/usr/bin/env bash
# The cost and the worst-case loss of hourly points, on a Firebird server of
# its own (its own port, lock and temporary directories: a page-level copy
# must never be able to take the machine's shared server down):
#   time and size of a level 0, and of a level 1 after 1 % of the sales
#   rows were updated; the restore of the 0+1 chain against gbak's
#   server-side restore of the day's backup; the 95th percentile of a
#   commit every 50 ms without and during a level 1 (target: within 1.2x).
# Usage: bench/increment-benchmark.sh [size-in-MB]   (default 1024)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
size_mb="${1:-1024}"
bash "$here/scripts/setup.sh" >/dev/null
ISC_PASSWORD="$(bash "$here/scripts/sysdba-password.sh")"
export ISC_PASSWORD ISC_USER=SYSDBA TORMALIN_BENCH_PASSWORD="senha do arquivo do benchmark"
work="$(mktemp -d /var/tmp/tormalin-increments.XXXXXX)"
chmod 0777 "$work"
lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
root="$work/fb"
mkdir -p "$root/lock" "$root/tmp" "$root/intl" "$work/pontos" "$work/conf" "$work/tmp"
for n in plugins UDF firebird.msg plugins.conf; do ln -s "$lib/$n" "$root/$n"; done
cp "$lib/intl/libfbintl.so" "$lib/intl/fbintl.conf" "$root/intl/"
cp /var/lib/firebird/3.0/system/security3.fdb "$root/"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %s\nIpcName = TORMALIN_BENCH_%s\n' \
  "$port" "$root/security3.fdb" "$port" > "$root/firebird.conf"
echo "security.db = $root/security3.fdb" > "$root/databases.conf"
FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp" /usr/sbin/firebird &
server=$!
cleanup() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export FIREBIRD="$root" FBHOST="localhost/$port" TORMALIN_CONFIG_DIR="$work/conf" TMPDIR="$work/tmp"
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
bench="$here/build/bench/tormalin-bench-increment"
commits="$here/build/bench/tormalin-bench-commits"
db="$work/LOJA.FDB"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
bash "$here/../shared/bench/make-db.sh" "$size_mb" "$db" >/dev/null
ls -l "$db"
day=2027-01-04
echo "level 0: $("$bench" point "$db" "$work/pontos" "${day}T08:00")"
rows=$(echo "select count(*) from sales;" | isql-fb -q localhost:"$db" | awk 'NF==1 && $1 ~ /^[0-9]+$/ {print $1}')
echo "update sales set status = 'X' where mod(id, 100) = 0; commit;" | isql-fb -q localhost:"$db"
echo "updated: $(( rows / 100 )) of $rows sales rows"
echo "level 1: $("$bench" point "$db" "$work/pontos" "${day}T09:00")"
ls -l "$work/pontos"

echo "-- commit latency (one row every 50 ms)"
echo "create table bench_ticks (id bigint, s varchar(20)); commit;" | isql-fb -q localhost:"$db"
without=$("$commits" "$db" 20)
echo "without a copy: $without"
"$commits" "$db" 20 > "$work/during" &
loop=$!
sleep 2
echo "update sales set status = 'Y' where mod(id, 100) = 1; commit;" | isql-fb -q localhost:"$db"
echo "level 1 meanwhile: $("$bench" point "$db" "$work/pontos" "${day}T10:00")"
wait "$loop"
during=$(cat "$work/during")
echo "during a level 1: $during"
# The manual way for comparison: the server's own level 1 alone (no proof,
# no compression), with the same loop.
"$commits" "$db" 20 > "$work/manual" &
loop=$!
sleep 2
echo "update sales set status = 'Z' where mod(id, 100) = 2; commit;" | isql-fb -q localhost:"$db"
t0=$(date +%s.%N)
fbsvcmgr "localhost/$port:service_mgr" action_nbak dbname "$db" \
  nbk_file "$work/manual.n1" nbk_level 1 >/dev/null
t1=$(date +%s.%N)
wait "$loop"
manual=$(cat "$work/manual")
echo "manual level 1 (fbsvcmgr action_nbak): seconds=$(echo "$t1 - $t0" | bc -l | xargs printf '%.2f') bytes=$(stat -c %s "$work/manual.n1")"
echo "during the manual level 1: $manual"
p_manual=${manual##*p95_ms=}
p_without=${without##*p95_ms=}
p_during=${during##*p95_ms=}
echo "latency ratio, ours (target <= 1.2): $(echo "scale=2; $p_during / $p_without" | bc -l)"
echo "latency ratio, manual level 1: $(echo "scale=2; $p_manual / $p_without" | bc -l)"

echo "-- restore: the 0+1 chain against gbak's server-side restore of the day's backup"
echo "chain 0+1: $("$bench" restore "$work/pontos" "${day}T09:30" "$work/cadeia.fdb")"
gbak -b -g localhost:"$db" "$work/LOJA.FBK"
t0=$(date +%s.%N)
gbak -c -se "localhost/$port:service_mgr" "$work/LOJA.FBK" "$work/gbak.fdb"
t1=$(date +%s.%N)
echo "gbak -c -se: seconds=$(echo "$t1 - $t0" | bc -l | xargs printf '%.2f')"
