#!/usr/bin/env bash
# Backup benchmark: our pipeline against the manual way, run after run in the
# same temporary directory (a standby process runs every day in the same one).
# Usage: bench/backup-benchmark.sh [size-in-MB] [runs]      (default 100 MB, 3 runs)
#   BENCH_DB=make-db (default) uses ../shared/bench/make-db.sh (photo blobs, less
#   compressible); BENCH_DB=text uses the text-only generator below.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
size_mb="${1:-100}"
runs="${2:-3}"
generator="${BENCH_DB:-make-db}"
bash "$here/scripts/setup.sh" >/dev/null
ISC_PASSWORD="$(bash "$here/scripts/sysdba-password.sh")"
export ISC_PASSWORD
export ISC_USER=SYSDBA
work="${TORMALIN_BENCH_DIR:-/var/tmp/tormalin-bench}"
mkdir -p "$work"; chmod 0777 "$work"
db="$work/bench-${generator}-${size_mb}.fdb"
make_db="$here/../shared/bench/make-db.sh"

if [ ! -f "$db" ]; then
  echo "Generating a ~${size_mb} MB database ($generator) at $db ..."
  if [ "$generator" = make-db ] && [ -f "$make_db" ]; then
    bash "$make_db" "$size_mb" "$db"
  else
  rows=$(( size_mb * 1024 * 1024 / 700 ))
  isql-fb -q <<SQL
create database 'localhost:$db' page_size 8192;
create table clientes (id integer primary key, nome varchar(80), cidade varchar(40), criado timestamp);
create table vendas (id integer primary key, cliente integer, valor numeric(12,2), dia date,
                     obs varchar(200), nota blob sub_type text);
commit;
set term ^;
execute block as
  declare i integer = 0;
begin
  while (i < $rows / 10) do begin
    insert into clientes values (:i, 'Cliente ' || :i || ' ' || lpad('', mod(:i, 40), 'x'),
      'Cidade ' || mod(:i, 300), dateadd(:i second to timestamp '2020-01-01 00:00'));
    i = i + 1;
  end
  i = 0;
  while (i < $rows) do begin
    insert into vendas values (:i, mod(:i * 7, $rows / 10 + 1), mod(:i * 13, 100000) / 100.0,
      dateadd(mod(:i, 1500) day to date '2021-01-01'),
      'Venda ' || :i || ' produto ' || mod(:i * 31, 977) || ' ' || uuid_to_char(gen_uuid()),
      'Nota fiscal ' || :i || ' ' || lpad('', 200 + mod(:i, 200), uuid_to_char(gen_uuid())));
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
  fi
fi
ls -l "$db"
# One temporary directory for every run, as the standby process has.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

manual_backup() { # fbsvcmgr to a file, zip -9, cp, sync
  rm -rf "$work/manual"; mkdir -p "$work/manual"; chmod 0777 "$work/manual"
  fbsvcmgr localhost:service_mgr action_backup dbname "$db" \
    bkp_file "$work/manual/bench.GBK"
  ( cd "$work/manual" && zip -q -9 bench.zip bench.GBK )
  if [ "${1:-}" = verify ]; then # the same proof by hand: unzip -t, gbak restore in the server
    unzip -tq "$work/manual/bench.zip" >/dev/null
    gbak -c -se localhost:service_mgr -user SYSDBA "$work/manual/bench.GBK" "$work/manual/teste.fdb"
    rm -f "$work/manual/teste.fdb"
  fi
  cp "$work/manual/bench.zip" "$work/manual/copia.zip"
  sync -d "$work/manual/copia.zip" 2>/dev/null || sync
}

ours_backup() {
  rm -rf "$work/ours"; mkdir -p "$work/ours"
  BENCH_TEST_RESTORE="$1" "$here/build/bench/tormalin-bench-backup" "$db" "$work/ours"
}

seconds_of() { local s; s=$(date +%s.%N); "$@" >"$work/last.out"; echo "$(date +%s.%N) - $s" | bc; }

echo "== backup (server backup, ZIP, read-back, copy) against fbsvcmgr + zip -9 + cp + sync"
load() { cut -d' ' -f1-3 /proc/loadavg; }
for run in $(seq 1 "$runs"); do
  echo "run $run: load average at the start: $(load)"
  ours=$(seconds_of ours_backup 0); ours_out=$(cat "$work/last.out")
  manual=$(seconds_of manual_backup)
  printf 'run %d: ours %.1f s   manual %.1f s   ratio ours/manual %.2f   %s\n' "$run" "$ours" "$manual" \
    "$(echo "$ours / $manual" | bc -l)" "${ours_out#archive=* }"
  printf '       archive sizes: ours %s bytes, zip -9 %s bytes\n' "$(stat -c %s "$work"/ours/*.zip)" \
    "$(stat -c %s "$work/manual/bench.zip")"
done

plain_ours=$ours plain_manual=$manual
echo "== time to a verified archive (the above plus the test restore) against the same by hand"
for run in $(seq 1 "$runs"); do
  echo "verified run $run: load average at the start: $(load)"
  ours=$(seconds_of ours_backup 1); ours_out=$(cat "$work/last.out")
  manual=$(seconds_of manual_backup verify)
  printf 'verified run %d: ours %.1f s   manual %.1f s   ratio ours/manual %.2f   %s\n' "$run" "$ours" "$manual" \
    "$(echo "$ours / $manual" | bc -l)" "${ours_out#archive=* }"
done
echo "== a shop's commits (a row every 50 ms) during a backup: 95th percentile without, during ours, during the manual way"
echo "create table bench_ticks (id bigint, s varchar(20)); commit;" | isql-fb -q localhost:"$db" >/dev/null 2>&1 || true
commits="$here/build/bench/tormalin-bench-commits"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
without=$("$commits" "$db" 20)
p95() { echo "${1##*p95_ms=}"; }
during() { # the loop over the whole of one backup ($1 seconds long), then its figure
  "$commits" "$db" "$(printf '%.0f' "$(echo "$1 + 2" | bc -l)")" > "$work/loop" &
  local loop=$!
  sleep 1
  "${@:2}" >/dev/null
  wait "$loop"
  cat "$work/loop"
}
ours_loop=$(during "$plain_ours" ours_backup 0)
manual_loop=$(during "$plain_manual" manual_backup)
printf 'without: %s
during ours: %s   ratio %.2f (target <= 1.3)
during the manual way: %s   ratio %.2f
' \
  "$without" "$ours_loop" "$(echo "$(p95 "$ours_loop") / $(p95 "$without")" | bc -l)" \
  "$manual_loop" "$(echo "$(p95 "$manual_loop") / $(p95 "$without")" | bc -l)"
rm -rf "$work/ours" "$work/manual" "$work/last.out" "$work/loop"
