#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Data workbook benchmark, run by hand:
#   bench/xlsx_bench.sh [SIZE ...]          (default: 100000 1000000)
# For each size it makes a demo database, then runs, alternately and ROUNDS times
# each (default 3), `inventario --export x.xlsx` and the libxlsxwriter baseline
# writing the same table straight from the query (bench/xls_xlsxwriter.c --table,
# libxlsxwriter's default mode), both under /usr/bin/time -v. It prints the best
# time and the largest peak memory of each and their ratios.
# BUILD_DIR selects the build (default: build); the work files go to a temporary
# directory under TMPDIR that is removed at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
rounds="${ROUNDS:-3}"
sizes=("$@")
((${#sizes[@]})) || sizes=(100000 1000000)

inventario="$build/app/inventario"
generator="$build/tools/folha_demo_db"
for f in "$inventario" "$generator"; do
  [[ -x $f ]] || { echo "missing $f: build the project first (scripts/build.sh $build)" >&2; exit 1; }
done
for t in cc /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing $t (gcc, time)" >&2; exit 1; }
done
[[ -e /usr/include/xlsxwriter.h ]] || { echo "missing libxlsxwriter-dev (scripts/packages.d/run-xlsx.txt)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/xlsx_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/xls_xlsxwriter" "$root/bench/xls_xlsxwriter.c" -lxlsxwriter -lsqlite3 -lm

# time -v fields: elapsed (m:ss.ss or h:mm:ss) in seconds, peak RSS in KiB
elapsed() { awk -F': ' '/Elapsed/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$1"; }
peak() { awk -F': ' '/Maximum resident/ {print $2}' "$1"; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a > b) ? a : b }'; }

export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 TMPDIR="$work"
printf '%-9s %9s %9s | %9s %9s | %7s %7s\n' products seconds peakMiB lxw_s lxwMiB time memory
for n in "${sizes[@]}"; do
  "$generator" --rows "$n" --aliases "$work/aliases_$n.ini" "$work/demo_$n.db" >/dev/null
  t="" r="" wt="" wr=""
  for ((i = 0; i < rounds; ++i)); do
    /usr/bin/time -v "$inventario" --export "$work/x_$n.xlsx" --aliases "$work/aliases_$n.ini" \
      2>"$work/time.txt" >/dev/null || { cat "$work/time.txt" >&2; exit 1; }
    t="$(min "$(elapsed "$work/time.txt")" "$t")"; r="$(max "$(peak "$work/time.txt")" "$r")"
    (cd "$work" && /usr/bin/time -v "$work/xls_xlsxwriter" --table "$work/demo_$n.db" "$work/w_$n.xlsx") \
      2>"$work/wtime.txt" >/dev/null || { cat "$work/wtime.txt" >&2; exit 1; }
    wt="$(min "$(elapsed "$work/wtime.txt")" "$wt")"; wr="$(max "$(peak "$work/wtime.txt")" "$wr")"
    rm -f "$work/x_$n.xlsx" "$work/w_$n.xlsx"
  done
  awk -v n="$n" -v t="$t" -v r="$r" -v wt="$wt" -v wr="$wr" 'BEGIN {
    if (wt <= 0) wt = 0.01
    printf "%-9d %9.2f %9.1f | %9.2f %9.1f | %6.2fx %6.2fx\n", n, t, r / 1024, wt, wr / 1024, t / wt, r / wr }'
  rm -f "$work/demo_$n.db"
done
echo "time = folha time / libxlsxwriter time (goal: at most 1.5)"
echo "memory = folha peak / libxlsxwriter peak (goal: at most 1.0)"
