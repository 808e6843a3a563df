#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Firebird for tests, in a directory of its own: databases made with the engine
# embedded in the client library, and a throw-away server on a free loopback
# port whose SYSDBA has the password the caller gives.
#
#   firebird_fixture.sh init DIR OWNER_PID        makes DIR; once OWNER_PID is gone, the
#                                                 server is stopped and DIR removed
#   firebird_fixture.sh create DIR FILE CHARSET   creates database FILE (in DIR) with that
#                                                 default character set, embedded
#   firebird_fixture.sh start DIR PASSWORD        starts the server, prints its port
#   firebird_fixture.sh stop-server DIR           stops the server, DIR stays
#   firebird_fixture.sh stop DIR                  stops the server and removes DIR
#
# The embedded engine and the server keep their locks in DIR/lock: the caller
# exports FIREBIRD_LOCK=DIR/lock for its own embedded connections. An embedded
# engine keeps those files until its process ends, so a process that used it
# leaves removing DIR to the watcher of init. DIR must be an absolute path
# without spaces.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fixture_lib.sh"

cmd="${1:-}"
dir="${2:-}"
[[ -n "$cmd" && "$dir" == /* && "$dir" != *" "* ]] ||
  { echo "usage: $0 init|create|start|stop-server|stop DIR ..." >&2; exit 2; }
home=/usr/lib/x86_64-linux-gnu/firebird/3.0
[[ -d "$home/plugins" ]] || home="$(dirname "$(readlink -f "$(command -v isql-fb)")")/.."
server=/usr/sbin/firebird
command -v isql-fb >/dev/null || { echo "$0: isql-fb not found (install firebird3.0-utils)" >&2; exit 2; }

export FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir"

prepare() {
  mkdir -p "$dir/lock"
  touch "$dir/.folha-firebird-fixture"
  chmod 700 "$dir"
}

stop_server() {
  [[ -f "$dir/.folha-firebird-fixture" ]] || return 0  # never touch a directory we did not make
  if [[ -f "$dir/pid" ]]; then
    end_process "$(cat "$dir/pid")" 100
    rm -f "$dir/pid"
  fi
}

stop() {
  [[ -f "$dir/.folha-firebird-fixture" ]] || return 0
  stop_server
  rm -rf "$dir"
}

case "$cmd" in
  init)
    prepare
    owner="$3"
    setsid bash -c "while kill -0 $owner 2>/dev/null && [[ -d '$dir/lock' ]]; do sleep 1; done; '$0' stop '$dir'" \
      </dev/null >/dev/null 2>&1 &
    ;;
  create)
    prepare
    file="$3" charset="${4:-UTF8}"
    [[ "$file" =~ ^[A-Za-z0-9_.-]+$ && "$charset" =~ ^[A-Z0-9_]+$ ]] || { echo "$0: bad name" >&2; exit 2; }
    echo "create database '$dir/$file' user 'SYSDBA' default character set $charset;" >"$dir/create.sql"
    isql-fb -q -i "$dir/create.sql" >"$dir/create.log" 2>&1 || { cat "$dir/create.log" >&2; exit 1; }
    ;;
  start)
    prepare
    password="$3"
    # The server's own root: the installed one, with a configuration and a
    # security database (holding SYSDBA's password) of its own.
    mkdir -p "$dir/root"
    for f in "$home"/*; do
      case "$(basename "$f")" in firebird.conf | databases.conf) ;; *) ln -sfn "$f" "$dir/root/" ;; esac
    done
    cp /var/lib/firebird/3.0/system/security3.fdb "$dir/security3.fdb"
    echo "security.db = $dir/security3.fdb" >"$dir/root/databases.conf"
    conf() {
      printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %s\nServerMode = Super\nUdfAccess = None\n' \
        "$1" "$dir/security3.fdb" >"$dir/root/firebird.conf"
    }
    conf 0
    printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "$password" >"$dir/user.sql"
    FIREBIRD="$dir/root" isql-fb -q -user SYSDBA -i "$dir/user.sql" "$dir/security3.fdb" >"$dir/user.log" 2>&1 ||
      { cat "$dir/user.log" >&2; exit 1; }
    rm -f "$dir/user.sql"
    # A port nothing listens on; another server taking it first shows as a
    # failed start, and the next port is tried.
    for _ in $(seq 20); do
      port=$((20000 + RANDOM % 30000))
      (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
      conf "$port"
      FIREBIRD="$dir/root" setsid "$server" </dev/null >"$dir/server.log" 2>&1 &
      echo $! >"$dir/pid"
      for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break 2
        kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
        sleep 0.1
      done
      kill "$(cat "$dir/pid")" 2>/dev/null || true
      rm -f "$dir/pid"
    done
    [[ -f "$dir/pid" ]] || { cat "$dir/server.log" >&2; stop_server; exit 1; }
    echo "$port"
    ;;
  stop-server) stop_server ;;
  stop) stop ;;
  *) echo "usage: $0 init|create|start|stop-server|stop DIR ..." >&2; exit 2 ;;
esac
