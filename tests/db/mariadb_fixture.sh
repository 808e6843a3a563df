#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A throw-away MariaDB server for tests, reachable only through a Unix socket in
# its own directory (no TCP), user root with no password.
#
#   mariadb_fixture.sh start DIR [OWNER_PID]   creates DIR, starts the server, prints
#                                              the socket's path; with OWNER_PID the
#                                              server is stopped (and DIR removed) once
#                                              that process is gone
#                                              FOLHA_MARIADB_TLS=1: also TLS on a free
#                                              loopback port (DIR/port), with the server's
#                                              certificate (for "localhost" and 127.0.0.1)
#                                              signed by DIR/ca.pem; DIR/other-ca.pem
#                                              signed nothing
#   mariadb_fixture.sh halt DIR                kills the server, as a crash would (DIR stays)
#   mariadb_fixture.sh stop DIR                stops the server and removes DIR
#
# Connect with mariadb --socket=DIR/sock -u root. DIR should be short (a socket path
# has at most 107 bytes) and free of spaces.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fixture_lib.sh"

cmd="${1:-}"
dir="${2:-}"
[[ -n "$cmd" && -n "$dir" ]] || { echo "usage: $0 start|halt|stop DIR [OWNER_PID]" >&2; exit 2; }
[[ "$dir" == /* && "$dir" != *" "* ]] || { echo "$0: DIR must be an absolute path without spaces" >&2; exit 2; }
server="$(command -v mariadbd || echo /usr/sbin/mariadbd)"
[[ -x "$server" ]] || { echo "$0: MariaDB server not found (install mariadb-server)" >&2; exit 2; }

# The server refuses to run as root; run it as mysql then.
as_db() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u mysql -- "$@"; else "$@"; fi
}

stop() {
  [[ -f "$dir/.folha-mariadb-fixture" ]] || return 0  # never remove a directory we did not make
  [[ -f "$dir/pid" ]] && end_process "$(cat "$dir/pid")" 300
  rm -rf "$dir"
}

case "$cmd" in
  start)
    mkdir -p "$dir/tmp"  # the server's temporary tables, apart from other servers'
    touch "$dir/.folha-mariadb-fixture"
    [[ $(id -u) -eq 0 ]] && chown mysql: "$dir" "$dir/tmp"
    chmod 700 "$dir"
    cd "$dir"
    opts=(--no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$dir/sock" --pid-file="$dir/pid"
          --innodb-buffer-pool-size=64M --innodb-log-file-size=16M
          --skip-log-bin --innodb-flush-log-at-trx-commit=0 --log-error="$dir/server.log")
    if ! as_db mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" \
         --auth-root-authentication-method=normal \
         --skip-test-db >"$dir/install.log" 2>&1; then
      cat "$dir/install.log" >&2; stop; exit 1
    fi
    tries=1
    if [[ "${FOLHA_MARIADB_TLS:-}" == 1 ]]; then
      command -v openssl >/dev/null || { echo "$0: openssl not found" >&2; stop; exit 2; }
      ssl() { openssl "$@" >>"$dir/openssl.log" 2>&1; }
      for ca in ca other-ca; do
        ssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=folha test $ca" -keyout "$dir/$ca-key.pem" -out "$dir/$ca.pem"
      done
      ssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$dir/server-key.pem" -out "$dir/server.csr"
      printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$dir/san.cnf"
      ssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca-key.pem" -CAcreateserial -days 2 \
        -extfile "$dir/san.cnf" -out "$dir/server.pem"
      [[ $(id -u) -eq 0 ]] && chown mysql: "$dir"/*.pem
      opts+=(--bind-address=127.0.0.1 --ssl-ca="$dir/ca.pem" --ssl-cert="$dir/server.pem" --ssl-key="$dir/server-key.pem")
      tries=20
    else
      opts+=(--skip-networking)
    fi
    # A port taken by another program meanwhile shows as a failed start: try another.
    for _ in $(seq "$tries"); do
      extra=()
      if ((tries > 1)); then
        port=$((20000 + RANDOM % 30000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
        extra=(--port="$port")
      fi
      as_db "$server" "${opts[@]}" "${extra[@]}" </dev/null >/dev/null 2>&1 &
      for _ in $(seq 600); do
        [[ -S "$dir/sock" ]] && mariadb --no-defaults --socket="$dir/sock" -u root -e "select 1" >/dev/null 2>&1 && break
        kill -0 $! 2>/dev/null || break
        sleep 0.1
      done
      mariadb --no-defaults --socket="$dir/sock" -u root -e "select 1" >/dev/null 2>&1 && break
    done
    if ! mariadb --no-defaults --socket="$dir/sock" -u root -e "select 1" >/dev/null 2>&1; then
      cat "$dir/server.log" >&2 || true; stop; exit 1
    fi
    [[ -n "${port:-}" ]] && echo "$port" >"$dir/port"
    if [[ -n "${3:-}" ]]; then
      owner="$3"
      setsid bash -c "while kill -0 $owner 2>/dev/null && [[ -d '$dir/data' ]]; do sleep 1; done; '$0' stop '$dir'" \
        </dev/null >/dev/null 2>&1 &
    fi
    echo "$dir/sock"
    ;;
  halt)
    [[ -f "$dir/.folha-mariadb-fixture" && -f "$dir/pid" ]] || exit 0
    pid="$(cat "$dir/pid")"
    kill -9 "$pid" 2>/dev/null || true
    wait_gone "$pid" 300 || true
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|halt|stop DIR [OWNER_PID]" >&2; exit 2 ;;
esac
