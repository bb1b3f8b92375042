#!/usr/bin/env bash
# From the command to a database online again, with the archive in S3:
# Tormalin --restaurar against the manual way (s3cmd get + 7z x with the
# password + gbak -c -se localhost:service_mgr + mv), same archive, same run,
# on a single-node Ceph RADOS Gateway started here on its own ports.
# Usage: bench/remote-restore-benchmark.sh [size-in-MB]   (default 1024)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
size_mb="${1:-1024}"
bash "$here/scripts/setup.sh" >/dev/null
ISC_PASSWORD="$(bash "$here/scripts/sysdba-password.sh")"
export ISC_PASSWORD
export CEPH_DIR=/tmp/s3-test-ceph/bench-restore RGW_PORT=7492 MON_PORT=6792 CEPH_PORT_MIN=7000 CEPH_PORT_MAX=7099
export CEPH_WITH_MGR=0 OSD_SIZE_BYTES=$(( (size_mb * 2 + 512) * 1024 * 1024 ))
work="$(mktemp -d /var/tmp/tormalin-remote-restore.XXXXXX)"
chmod 0777 "$work"
cleanup() { bash "$here/tests/support/ceph/stop-rgw.sh" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
bash "$here/tests/support/ceph/start-rgw.sh" >/dev/null
# shellcheck disable=SC1091
. "$CEPH_DIR/s3.env"
cat > "$work/s3cfg" <<CFG
[default]
access_key = $S3_ACCESS_KEY
secret_key = $S3_SECRET_KEY
host_base = ${S3_ENDPOINT#http://}
host_bucket = ${S3_ENDPOINT#http://}
use_https = False
signature_v2 = False
bucket_location = $S3_REGION
CFG
password="senha do arquivo do benchmark"
bash "$here/../shared/bench/make-db.sh" "$size_mb" "$work/LOJA.FDB" >/dev/null
gbak -b -user SYSDBA localhost:"$work/LOJA.FDB" "$work/LOJA.FBK"
"$here/build/bench/tormalin-bench-seal" "$work/LOJA.zip" "$work/LOJA.FBK" "$password"
rm -f "$work/LOJA.FBK" "$work/LOJA.FDB"
day=$(date +%Y%m%d)
s3cmd -q -c "$work/s3cfg" mb s3://bench
s3cmd -q -c "$work/s3cfg" put "$work/LOJA.zip" "s3://bench/matriz/loja/loja-$day.zip"
ls -l "$work/LOJA.zip"
mkdir -p "$work/conf" "$work/tmp"
cat > "$work/tormalin.conf" <<CONF
[firebird]
user=SYSDBA
password=$ISC_PASSWORD
[internet]
archive_password=$password
[s3]
endpoint=$S3_ENDPOINT
region=$S3_REGION
access_key=$S3_ACCESS_KEY
secret_key=$S3_SECRET_KEY
CONF
elapsed() { local t0 t1; t0=$(date +%s.%N); "$@" >&2; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
ours_run() {
  TORMALIN_SYSTEM_CONF="$work/tormalin.conf" TORMALIN_CONFIG_DIR="$work/conf" TMPDIR="$work/tmp" \
    /usr/bin/time -f '%M' -o "$work/rss" "$here/build/src/Tormalin" --restaurar s3://bench/matriz --loja loja \
    --banco LOJA --destino "$work/ours/LOJA.FDB" >/dev/null
}
manual_run() {
  s3cmd -q -c "$work/s3cfg" get "s3://bench/matriz/loja/loja-$day.zip" "$work/manual/baixado.zip"
  7z x -y -p"$password" -o"$work/manual" "$work/manual/baixado.zip" >/dev/null
  chmod a+r "$work/manual/LOJA.FBK" # the archive keeps the entry owner-only; the server reads it
  ISC_USER=SYSDBA gbak -c -p 4096 -se localhost:service_mgr "$work/manual/LOJA.FBK" "$work/manual/novo.fdb"
  mv "$work/manual/novo.fdb" "$work/manual/LOJA.FDB"
}
mkdir -m 0777 "$work/ours" "$work/manual"
ours=$(elapsed ours_run)
manual=$(elapsed manual_run)
# Where our time went, step by step, from the run's own history row.
TORMALIN_CONFIG_DIR="$work/conf" "$here/build/src/tormalin-history" --limit 1 --json | grep -A1 "\"etapa\"" | paste - - >&2 || true
printf 'remote restore of %d MB database: ours %.1f s (peak RSS %d MB, 0 manual steps)  manual %.1f s (4 steps)  ratio ours/manual %.2f\n' \
  "$size_mb" "$ours" "$(( $(cat "$work/rss") / 1024 ))" "$manual" "$(echo "$ours / $manual" | bc -l)"
