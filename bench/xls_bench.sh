#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Excel export benchmark, run by hand:
#   bench/xls_bench.sh [SIZE ...]          (default: 100000 1000000)
# For each size it makes a demo database and runs, in turn, FOLHA_ROUNDS (3) times
# each: `inventario --export x.xls` and the libxlsxwriter program
# (bench/xls_xlsxwriter.c: the same cells, one worksheet per report page, as .xlsx).
# It prints the medians of the wall times, the largest peak memory of each and the
# ratio libxlsxwriter / ours (goals: at least 3 at 100,000, at least 5 at 1,000,000,
# with our peak under 150 MiB).
# FOLHA_BUILD selects the build (default: build); the work files go to a temporary
# directory under TMPDIR that is removed at the end.
set -euo pipefail
source "$(dirname "$0")/common.sh"
sizes=("$@")
((${#sizes[@]})) || sizes=(100000 1000000)

inventario="$build/app/inventario"
need "$inventario" "$build/tools/folha_demo_db"
for t in cc /usr/bin/python3 /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing $t (gcc, python3, time)" >&2; exit 1; }
done
[[ -e /usr/include/xlsxwriter.h ]] || { echo "missing libxlsxwriter-dev (scripts/packages.d/test-xls.txt)" >&2; exit 1; }

workdir xls_bench
cc -O2 -o "$work/xls_xlsxwriter" "$root/bench/xls_xlsxwriter.c" -lxlsxwriter -lsqlite3 -lm

sheets() { /usr/bin/python3 -c 'import sys, xlrd; print(xlrd.open_workbook(sys.argv[1], on_demand=True).nsheets)' "$1"; }

export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
printf '%-9s %7s | %8s %8s | %8s %8s | %9s %9s\n' products sheets folha_s folhaMiB lxw_s lxwMiB lxw/folha mem
for n in "${sizes[@]}"; do
  demo_db "$n"
  db="$work/demo_$n.db" ini="$work/aliases_$n.ini"
  : >"$work/ours" ; : >"$work/lxw"
  for ((r = 0; r < rounds; r++)); do
    timed "$work/ours" "$inventario" --export "$work/x.xls" --aliases "$ini"
    (cd "$work" && timed "$work/lxw" "$work/xls_xlsxwriter" "$db" "$work/w.xlsx")
  done
  s="$(sheets "$work/x.xls")"
  o="$(median_of "$work/ours" 1)" w="$(median_of "$work/lxw" 1)"
  om="$(max_of "$work/ours" 2)" wm="$(max_of "$work/lxw" 2)"
  awk -v n="$n" -v s="$s" -v o="$o" -v om="$om" -v w="$w" -v wm="$wm" 'BEGIN {
    printf "%-9d %7d | %8.2f %8.1f | %8.2f %8.1f | %8.2fx %8.2fx\n", n, s, o, om / 1024, w, wm / 1024,
      w / (o > 0 ? o : 0.01), om / wm }'
  rm -f "$work/x.xls" "$work/w.xlsx" "$db"
done
echo "medians of $rounds rounds taken in turns; mem = folha peak / libxlsxwriter peak"
echo "goals: lxw/folha at least 3 at 100,000 and 5 at 1,000,000; folha peak under 150 MiB"
