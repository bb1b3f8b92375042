#!/usr/bin/env bash
# Upload throughput to S3: the internet backup's client (tormalin-bench-s3)
# against `s3cmd put` of the same file, in the same run, on a single-node Ceph
# RADOS Gateway started here on its own ports (and removed at the end).
# Usage: bench/s3-benchmark.sh [size-in-MB] [runs]   (default 256 MB, 2 runs)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
size_mb="${1:-256}"
runs="${2:-2}"
bash "$here/scripts/setup.sh" >/dev/null
export CEPH_DIR=/tmp/s3-test-ceph/bench RGW_PORT=7491 MON_PORT=6791 CEPH_PORT_MIN=6900 CEPH_PORT_MAX=6999
export CEPH_WITH_MGR=0 OSD_SIZE_BYTES=$(( (size_mb * 3 + 512) * 1024 * 1024 ))
work="$(mktemp -d)"
cleanup() { bash "$here/tests/support/ceph/stop-rgw.sh" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
bash "$here/tests/support/ceph/start-rgw.sh" >/dev/null
# shellcheck disable=SC1091
. "$CEPH_DIR/s3.env"
export S3_ENDPOINT S3_REGION S3_ACCESS_KEY S3_SECRET_KEY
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
s3cmd -q -c "$work/s3cfg" mb s3://bench
# An archive is incompressible: random bytes stand for it.
head -c $(( size_mb * 1024 * 1024 )) /dev/urandom > "$work/arquivo.zip"
elapsed() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
for run in $(seq "$runs"); do
  ours=$(elapsed "$here/build/bench/tormalin-bench-s3" bench "loja/ours-$run.zip" "$work/arquivo.zip")
  theirs=$(elapsed s3cmd -q -c "$work/s3cfg" put "$work/arquivo.zip" "s3://bench/loja/s3cmd-$run.zip")
  printf 'run %d: %d MB  ours %.2f s (%.1f MB/s)  s3cmd put %.2f s (%.1f MB/s)  ratio ours/s3cmd %.2f\n' \
    "$run" "$size_mb" "$ours" "$(echo "$size_mb / $ours" | bc -l)" "$theirs" "$(echo "$size_mb / $theirs" | bc -l)" \
    "$(echo "$ours / $theirs" | bc -l)"
done
