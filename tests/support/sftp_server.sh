#!/usr/bin/env bash
# OpenSSH's sshd in the foreground on 127.0.0.1 for one test: a generated
# host key, a test account with a password, SFTP only. Needs root (the
# account and sshd's password check). Prints PORT, ROOT, USER, PASSWORD,
# then serves until SIGTERM, when it removes the account and its files.
# Usage: sftp_server.sh WORKDIR
set -euo pipefail
work="$1"
mkdir -p "$work" /run/sshd
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
user="tormalin-sftp-$port"
password="$(head -c 12 /dev/urandom | base64 | tr -d '/+=')Aa1"
home="$(mktemp -d /tmp/tormalin-sftp-XXXXXX)"
ssh-keygen -q -t ed25519 -N '' -f "$work/host_ed25519"
useradd --system -M -d "$home" -s /usr/sbin/nologin "$user"
echo "$user:$password" | chpasswd
chown "$user" "$home"
chmod 755 "$home"
cat > "$work/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_ed25519
PidFile none
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
PermitRootLogin no
StrictModes no
AllowUsers $user
Subsystem sftp internal-sftp
ForceCommand internal-sftp
LogLevel VERBOSE
CONF
sshd_pid=""
cleanup() {
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
  userdel "$user" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 0' TERM INT
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.1
done
printf 'PORT %s\nROOT %s\nUSER %s\nPASSWORD %s\n' "$port" "$home" "$user" "$password"
wait "$sshd_pid"
