#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: bench/db_stream.sh [SMALL] [LARGE]     (defaults 200000 and 1000000)
# Streams the inventory query over generated tables of SMALL and LARGE products, on
# SQLite and (when the server binaries are here) PostgreSQL, and prints rows per
# second and peak memory. Memory must not grow with the table: the script fails when
# the peak at LARGE is above 1.5 times the peak at SMALL. On SQLite it also runs, in
# turn and FOLHA_ROUNDS (3) times, the floor (the ordered query alone in C,
# ../shared/bench/query_floor.c) and our query with the sort's threads off
# (--sort-threads 0), at the machine's choice, and digesting its rows as a
# preview's preparation does (--digest), and prints the medians and ratios.
set -euo pipefail
source "$(dirname "$0")/common.sh"
small="${1:-200000}" large="${2:-1000000}"
gen="$build/tools/folha_demo_db" stream="$build/tools/folha_db_stream"
need "$gen" "$stream"

workdir db_stream
pg=""
cleanup() { [[ -n "$pg" ]] && "$root/tests/db/pg_fixture.sh" stop "$pg"; rm -rf "$work"; }
trap cleanup EXIT

status=0
check() {  # name small_kib large_kib
  local ratio; ratio=$(growth_ratio "$2" "$3")
  echo "$1: peak ${2} KiB at $small rows, ${3} KiB at $large rows, ratio $ratio"
  growth_ok "$ratio" || { echo "$1: memory grows with the table" >&2; status=1; }
}

build_floor
declare -A kib
for n in "$small" "$large"; do
  "$gen" --rows "$n" --aliases "$work/sqlite-$n.ini" "$work/v-$n.db"
  out=$("$stream" --aliases "$work/sqlite-$n.ini"); echo "sqlite $n: $out"
  kib[sqlite-$n]=$(peak_kib <<<"$out")
  : >"$work/floor" ; : >"$work/serial" ; : >"$work/sorters" ; : >"$work/digest"
  for ((r = 0; r < rounds; r++)); do
    timed "$work/floor" "$work/query_floor" "$work/v-$n.db"
    timed "$work/serial" "$stream" --aliases "$work/sqlite-$n.ini" --sort-threads 0
    timed "$work/sorters" "$stream" --aliases "$work/sqlite-$n.ini"
    timed "$work/digest" "$stream" --aliases "$work/sqlite-$n.ini" --digest
  done
  f=$(median_of "$work/floor" 1) s0=$(median_of "$work/serial" 1) s1=$(median_of "$work/sorters" 1)
  d=$(median_of "$work/digest" 1)
  echo "sqlite $n, medians of $rounds: floor $f s; ours, serial sort $s0 s ($(ratio "$s0" "$f")x the floor);" \
       "ours, sort threads $s1 s ($(ratio "$s1" "$f")x); digesting $d s ($(ratio "$d" "$s1")x without)"
done
check sqlite "${kib[sqlite-$small]}" "${kib[sqlite-$large]}"

if [[ -x /usr/lib/postgresql/15/bin/pg_ctl ]] && command -v psql >/dev/null && command -v sqlite3 >/dev/null; then
  pg="$(mktemp -d /tmp/folha-pg-XXXXXX)"
  port=$("$root/tests/db/pg_fixture.sh" start "$pg" $$)
  for n in "$small" "$large"; do
    psql -q -h "$pg" -p "$port" -U postgres -c "create database v$n" postgres
    psql -q -h "$pg" -p "$port" -U postgres -d "v$n" -c \
      "create table acadprod (CODIGO varchar(30), NOME varchar(120), SALDO_ATU double precision, PRECO_CUST numeric(12,2))"
    sqlite3 -csv "$work/v-$n.db" "select CODIGO, NOME, SALDO_ATU, PRECO_CUST from acadprod" |
      psql -q -h "$pg" -p "$port" -U postgres -d "v$n" -c "\\copy acadprod from stdin with (format csv)"
    printf '[VARKOSA]\ndriver=postgresql\ndatabase=v%s\nhost=%s\nport=%s\nuser=postgres\n' "$n" "$pg" "$port" >"$work/pg-$n.ini"
    out=$("$stream" --aliases "$work/pg-$n.ini"); echo "postgresql $n: $out"
    kib[pg-$n]=$(peak_kib <<<"$out")
  done
  check postgresql "${kib[pg-$small]}" "${kib[pg-$large]}"
else
  echo "postgresql: skipped (needs postgresql and sqlite3)"
fi
exit $status
