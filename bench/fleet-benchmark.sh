#!/usr/bin/env bash
# The provider's view of a large bucket: 500 shops (or the count given) put
# into a single-node Ceph RADOS Gateway started here on its own ports, then
# listed and judged as tormalin-history --remote does; prints the time.
# Usage: bench/fleet-benchmark.sh [shops]   (default 500)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
shops="${1:-500}"
bash "$here/scripts/setup.sh" >/dev/null
export CEPH_DIR=/tmp/s3-test-ceph/bench-fleet RGW_PORT=7493 MON_PORT=6793 CEPH_PORT_MIN=7100 CEPH_PORT_MAX=7199
export CEPH_WITH_MGR=0
cleanup() { bash "$here/tests/support/ceph/stop-rgw.sh" >/dev/null 2>&1 || true; }
trap cleanup EXIT
bash "$here/tests/support/ceph/start-rgw.sh" >/dev/null
# shellcheck disable=SC1091
. "$CEPH_DIR/s3.env"
export S3_ENDPOINT S3_REGION S3_ACCESS_KEY S3_SECRET_KEY
work="$(mktemp -d)"
trap 'cleanup; rm -rf "$work"' EXIT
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
s3cmd -q -c "$work/s3cfg" mb s3://frota
"$here/build/bench/tormalin-bench-fleet" frota "$shops"
