#!/usr/bin/env bash
# Prints the local server's SYSDBA password: $TORMALIN_TEST_SYSDBA_PASSWORD, else
# the one Debian generated in /etc/firebird/3.0/SYSDBA.password.
set -euo pipefail
if [ -n "${TORMALIN_TEST_SYSDBA_PASSWORD:-}" ]; then echo "$TORMALIN_TEST_SYSDBA_PASSWORD"; exit 0; fi
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password
