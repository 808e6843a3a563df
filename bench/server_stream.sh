#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: bench/server_stream.sh [SMALL] [LARGE]     (defaults 100000 and 1000000)
# The inventory query through the database servers, each started privately (as
# the tests do), against the server's own command-line client for the same
# ordered query as the floor (MariaDB: mariadb -B -e; Firebird, through its server:
# isql-fb), in turn and FOLHA_ROUNDS
# (3) times; prints the medians, the ratio and the peak memory. Our memory must
# not grow with the table: the script fails when the peak at LARGE is above 1.5
# times the peak at SMALL.
set -euo pipefail
source "$(dirname "$0")/common.sh"
small="${1:-100000}" large="${2:-1000000}"
stream="$build/tools/folha_db_stream"
need "$stream"
select_sql="select CODIGO, NOME, SALDO_ATU, PRECO_CUST, (SALDO_ATU * PRECO_CUST) AS SALDO from acadprod order by NOME"

workdir server_stream
mdb="" fb=""
cleanup() {
  [[ -n "$mdb" ]] && "$root/tests/db/mariadb_fixture.sh" stop "$mdb"
  [[ -n "$fb" ]] && "$root/tests/db/firebird_fixture.sh" stop "$fb"
  rm -rf "$work"
}
trap cleanup EXIT

status=0
declare -A kib
# report NAME N FLOOR_FILE OURS_FILE: the medians and the ratio.
report() {
  local f o; f=$(median_of "$3" 1) o=$(median_of "$4" 1)
  echo "$1 $2 rows, medians of $rounds: floor $f s ($(median_of "$3" 2) KiB); ours $o s" \
       "($(median_of "$4" 2) KiB), $(ratio "$o" "$f")x the floor"
}
check() {  # name small_kib large_kib
  local r; r=$(growth_ratio "$2" "$3")
  echo "$1: our peak ${2} KiB at $small rows, ${3} KiB at $large rows, ratio $r"
  growth_ok "$r" || { echo "$1: memory grows with the table" >&2; status=1; }
}

if command -v mariadbd >/dev/null || [[ -x /usr/sbin/mariadbd ]]; then
  mdb="$(mktemp -d /tmp/folha-mdb-XXXXXX)"
  sock=$("$root/tests/db/mariadb_fixture.sh" start "$mdb" $$)
  for n in "$small" "$large"; do
    mariadb --no-defaults -S "$sock" -u root -e "create database v$n character set utf8mb4; use v$n;
      create table acadprod (CODIGO varchar(30), NOME varchar(120), SALDO_ATU double, PRECO_CUST double);
      insert into acadprod select concat('789', lpad(seq, 10, '0')), concat('Produto ', md5(seq)),
        seq % 1000, (seq % 997) / 7 from seq_1_to_$n"
    printf '[VARKOSA]\ndriver=mariadb\ndatabase=v%s\nhost=%s\nuser=root\n' "$n" "$sock" >"$work/mariadb-$n.ini"
    : >"$work/floor"; : >"$work/ours"
    for ((r = 0; r < rounds; r++)); do
      timed "$work/floor" mariadb --no-defaults -S "$sock" -u root -B -e "$select_sql" "v$n"
      timed "$work/ours" "$stream" --aliases "$work/mariadb-$n.ini"
    done
    report mariadb "$n" "$work/floor" "$work/ours"
    kib[$n]=$(max_of "$work/ours" 2)
  done
  check mariadb "${kib[$small]}" "${kib[$large]}"
else
  echo "mariadb: skipped (needs mariadb-server)"
fi

if command -v isql-fb >/dev/null && [[ -x /usr/sbin/firebird ]]; then
  fb="$(mktemp -d /tmp/folha-fb-XXXXXX)"
  "$root/tests/db/firebird_fixture.sh" init "$fb" $$
  export FIREBIRD_LOCK="$fb/lock" ISC_USER=SYSDBA ISC_PASSWORD="bench-$$"
  for n in "$small" "$large"; do
    "$root/tests/db/firebird_fixture.sh" create "$fb" "v$n.fdb" UTF8
    cat >"$work/fill.sql" <<SQL
create table acadprod (CODIGO varchar(30), NOME varchar(120), SALDO_ATU double precision, PRECO_CUST double precision);
set term ^;
execute block as declare i integer = 1; begin
  while (i <= $n) do begin
    insert into acadprod values ('789' || lpad(:i, 10, '0'), 'Produto ' || hash(:i), mod(:i, 1000), mod(:i, 997) / 7.0);
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
    isql-fb -q -user SYSDBA -i "$work/fill.sql" "$fb/v$n.fdb"
  done
  port=$("$root/tests/db/firebird_fixture.sh" start "$fb" "$ISC_PASSWORD")
  echo "$select_sql;" >"$work/select.sql"
  for n in "$small" "$large"; do
    printf '[VARKOSA]\ndriver=firebird\ndatabase=%s\nhost=127.0.0.1\nport=%s\n' "$fb/v$n.fdb" "$port" >"$work/fb-$n.ini"
    : >"$work/floor"; : >"$work/ours"
    for ((r = 0; r < rounds; r++)); do
      timed "$work/floor" isql-fb -q -ch UTF8 -i "$work/select.sql" "127.0.0.1/$port:$fb/v$n.fdb"
      timed "$work/ours" "$stream" --aliases "$work/fb-$n.ini"
    done
    report firebird "$n" "$work/floor" "$work/ours"
    kib[$n]=$(max_of "$work/ours" 2)
  done
  check firebird "${kib[$small]}" "${kib[$large]}"
else
  echo "firebird: skipped (needs firebird3.0-server and firebird3.0-utils)"
fi
exit $status
