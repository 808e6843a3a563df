#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A throw-away PostgreSQL server for tests, reachable only through a Unix socket in
# its own directory (no TCP), superuser "postgres" with trust authentication.
#
#   pg_fixture.sh start DIR [OWNER_PID]   creates DIR, starts the server, prints its port;
#                                         with OWNER_PID the server is stopped (and DIR
#                                         removed) once that process is gone, even if it
#                                         crashed before calling stop
#   pg_fixture.sh halt DIR                stops the server at once, as a crash or a
#                                         shutdown would (DIR stays for stop)
#   pg_fixture.sh stop DIR                stops the server and removes DIR
#
# Connect with host=DIR port=PORT user=postgres (e.g. psql -h DIR -p PORT -U postgres).
# DIR should be short (a socket path has at most 107 bytes) and free of spaces.
set -euo pipefail

bin="${PG_BIN:-/usr/lib/postgresql/15/bin}"
[[ -x "$bin/pg_ctl" ]] || bin="$(pg_config --bindir 2>/dev/null || true)"
cmd="${1:-}"
dir="${2:-}"
[[ -n "$cmd" && -n "$dir" ]] || { echo "usage: $0 start|halt|stop DIR [OWNER_PID]" >&2; exit 2; }
[[ "$dir" == /* && "$dir" != *" "* ]] || { echo "$0: DIR must be an absolute path without spaces" >&2; exit 2; }
[[ -x "$bin/pg_ctl" ]] || { echo "$0: PostgreSQL server binaries not found (install postgresql)" >&2; exit 2; }

# The server refuses to run as root; run it as postgres then.
as_pg() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  [[ -f "$dir/.folha-pg-fixture" ]] || return 0  # never remove a directory we did not make
  if [[ -f "$dir/data/postmaster.pid" ]]; then
    as_pg "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "$cmd" in
  start)
    mkdir -p "$dir"
    touch "$dir/.folha-pg-fixture"
    [[ $(id -u) -eq 0 ]] && chown postgres: "$dir"
    chmod 700 "$dir"
    cd "$dir"  # the server's user may not be allowed into the caller's directory
    if ! as_pg "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --no-locale >"$dir/initdb.log" 2>&1; then
      cat "$dir/initdb.log" >&2; stop; exit 1
    fi
    # Without TCP the port only names the socket file in DIR, so any port is free.
    port=$((20000 + RANDOM % 30000))
    if ! as_pg "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" \
         -o "-k $dir -c listen_addresses='' -p $port -c fsync=off" -w -t 60 start >/dev/null; then
      cat "$dir/server.log" >&2 || true; stop; exit 1
    fi
    echo "$port" >"$dir/port"
    if [[ -n "${3:-}" ]]; then
      owner="$3"
      setsid bash -c "while kill -0 $owner 2>/dev/null && [[ -d '$dir/data' ]]; do sleep 1; done; '$0' stop '$dir'" \
        </dev/null >/dev/null 2>&1 &
    fi
    echo "$port"
    ;;
  halt)
    [[ -f "$dir/.folha-pg-fixture" ]] || exit 0
    as_pg "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|halt|stop DIR [OWNER_PID]" >&2; exit 2 ;;
esac
