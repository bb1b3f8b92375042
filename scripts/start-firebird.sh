#!/usr/bin/env bash
# Starts the local Firebird 3 server without systemd when it is not already
# listening on 127.0.0.1:3050. Prints nothing on success but a short line.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

listening() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

if listening; then
  echo "Firebird: already listening on 127.0.0.1:3050"
  exit 0
fi
$SUDO mkdir -p /run/firebird3.0 /var/run/firebird3.0
$SUDO chown firebird:firebird /run/firebird3.0 /var/run/firebird3.0
$SUDO chmod 0770 /run/firebird3.0
if command -v runuser >/dev/null && [ "$(id -u)" -eq 0 ]; then
  runuser -u firebird -- /usr/sbin/fbguard -daemon -forever
else
  $SUDO -u firebird /usr/sbin/fbguard -daemon -forever
fi
for _ in $(seq 1 60); do
  if listening; then echo "Firebird: started on 127.0.0.1:3050"; exit 0; fi
  sleep 0.5
done
echo "Firebird did not start listening on 127.0.0.1:3050 within 30 s" >&2
exit 1
