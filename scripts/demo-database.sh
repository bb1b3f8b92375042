#!/usr/bin/env bash
# Creates a small demo database through the local server and points the
# sibling settings (database path and password) at it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
password="$(bash "$here/scripts/sysdba-password.sh")"
dir="${TORMALIN_DEMO_DIR:-/var/tmp/tormalin-demo}"
db="$dir/loja.fdb"
mkdir -p "$dir"; chmod 0777 "$dir"
if [ ! -f "$db" ]; then
  isql-fb -q <<SQL
create database 'localhost:$db' user 'SYSDBA' password '$password';
create table vendas (id integer, produto varchar(60), valor numeric(10,2), dia date);
commit;
insert into vendas values (1, 'Café', 12.50, current_date);
insert into vendas values (2, 'Pão de queijo', 4.00, current_date);
commit;
SQL
fi
reg="$here/build/src/tormalin-reg"
"$reg" add '\Software\Ostrevalde\Database' /v Conexao /t REG_DWORD /d 0 /f
"$reg" add '\Software\Ostrevalde\Database' /v BancoDados /t REG_SZ /d "$db" /f
printf "%s" "$password" | "$reg" add '\Software\Ostrevalde\Database' /v Password /t REG_SZ /d - /f  # never on a command line
conf="${TORMALIN_CONFIG_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/tormalin}/tormalin.conf"
mkdir -p "$(dirname "$conf")"
if ! grep -q default_password "$conf" 2>/dev/null; then
  printf '[firebird]\ndefault_password=%s\n' "$password" >> "$conf"
  chmod 0600 "$conf"
fi
echo "Demo database: $db (sibling settings point at it)"
