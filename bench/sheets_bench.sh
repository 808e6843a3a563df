#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Data workbook and CSV benchmark, run by hand:
#   bench/sheets_bench.sh [PRODUCTS]          (default 1000000)
# Makes a demo database of PRODUCTS products, then times ours and the yardstick
# in turn after a warm-up (A B A B ..., FOLHA_ROUNDS pairs, default 5):
#   .csv   `inventario --export x.csv` against the sqlite3 shell's -csv output of
#          the same query (the five fields, ordered by description);
#   .xlsx  `inventario --export x.xlsx` against libxlsxwriter in its constant-memory
#          mode writing the same five columns from the same query
#          (bench/xlsx_constant_memory.c).
# Goals: both medians of the pair ratios A/B at most 1.0. Work files go to a temporary folder
# under TMPDIR, removed at the end; FOLHA_BUILD selects the build.
set -euo pipefail
source "$(dirname "$0")/common.sh"
n="${1:-1000000}" rounds="${FOLHA_ROUNDS:-5}"
inventario="$build/app/inventario"
need "$inventario" "$build/tools/folha_demo_db"
for t in cc sqlite3; do
  command -v "$t" >/dev/null || { echo "missing $t (scripts/packages.d/test-bench.txt)" >&2; exit 2; }
done
[[ -e /usr/include/xlsxwriter.h ]] || { echo "missing libxlsxwriter-dev (scripts/packages.d/run-xlsx.txt)" >&2; exit 2; }

workdir sheets_bench
cc -O2 -o "$work/xlsx_constant_memory" "$root/bench/xlsx_constant_memory.c" -lxlsxwriter -lsqlite3 -lm
demo_db "$n"
db="$work/demo_$n.db" ini="$work/aliases_$n.ini"
query="select CODIGO, NOME, SALDO_ATU, PRECO_CUST, (SALDO_ATU * PRECO_CUST) AS SALDO from acadprod
order by NOME"
export QT_QPA_PLATFORM=offscreen TMPDIR="$work"

echo "== .csv of $n products: inventario (A) against sqlite3 -csv (B)"
alternate "$rounds" "$inventario" --aliases "$ini" --export "$work/ours.csv" \
  --vs sh -c 'exec sqlite3 -csv "$1" "$2" >"$3"' sh "$db" "$query" "$work/sqlite.csv"
echo "== .xlsx of $n products: inventario (A) against libxlsxwriter, constant memory (B)"
alternate "$rounds" "$inventario" --aliases "$ini" --export "$work/ours.xlsx" \
  --vs "$work/xlsx_constant_memory" "$db" "$work/theirs.xlsx"
echo "goal: the median A/B at most 1.0 for both"
