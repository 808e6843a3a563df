#!/usr/bin/env bash
# Excel export benchmark, run by hand:
#   bench/xls_bench.sh [SIZE ...]          (default: 10000 100000)
# For each size it makes a demo database, runs `inventario --export x.xls` under
# /usr/bin/time -v and prints sheets/s and peak memory; then it runs the
# libxlsxwriter baseline (bench/xls_xlsxwriter.c: the same cells, one worksheet per
# report page, as .xlsx) and prints the speed and memory ratios.
# FOLHA_BUILD (or BUILD_DIR) selects the build (default: build); the work files go to a temporary
# directory under TMPDIR that is removed at the end.
set -euo pipefail
source "$(dirname "$0")/common.sh"
sizes=("$@")
((${#sizes[@]})) || sizes=(10000 100000)

inventario="$build/app/inventario"
generator="$build/tools/folha_demo_db"
need "$inventario" "$generator"
for t in cc /usr/bin/python3 /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing $t (gcc, python3, time)" >&2; exit 1; }
done
[[ -e /usr/include/xlsxwriter.h ]] || { echo "missing libxlsxwriter-dev (scripts/packages.d/test-xls.txt)" >&2; exit 1; }

workdir xls_bench
cc -O2 -o "$work/xls_xlsxwriter" "$root/bench/xls_xlsxwriter.c" -lxlsxwriter -lsqlite3 -lm

sheets() { /usr/bin/python3 -c 'import sys, xlrd; print(xlrd.open_workbook(sys.argv[1], on_demand=True).nsheets)' "$1"; }

export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
printf '%-9s %7s %9s %9s %9s | %9s %9s | %7s %7s\n' products sheets seconds sheets/s peakMiB lxw_s lxwMiB speed memory
for n in "${sizes[@]}"; do
  "$generator" --rows "$n" --aliases "$work/aliases_$n.ini" "$work/demo_$n.db" >/dev/null
  /usr/bin/time -v "$inventario" --export "$work/x_$n.xls" --aliases "$work/aliases_$n.ini" \
    2>"$work/time_$n.txt" >/dev/null || { cat "$work/time_$n.txt" >&2; exit 1; }
  (cd "$work" && /usr/bin/time -v "$work/xls_xlsxwriter" "$work/demo_$n.db" "$work/w_$n.xlsx") \
    2>"$work/wtime_$n.txt" >/dev/null || { cat "$work/wtime_$n.txt" >&2; exit 1; }
  s="$(sheets "$work/x_$n.xls")"
  t="$(time_elapsed "$work/time_$n.txt")"; rss="$(time_peak_kib "$work/time_$n.txt")"
  wt="$(time_elapsed "$work/wtime_$n.txt")"; wrss="$(time_peak_kib "$work/wtime_$n.txt")"
  awk -v n="$n" -v s="$s" -v t="$t" -v r="$rss" -v wt="$wt" -v wr="$wrss" 'BEGIN {
    if (t <= 0) t = 0.01
    printf "%-9d %7d %9.2f %9.0f %9.1f | %9.2f %9.1f | %6.2fx %6.2fx\n", n, s, t, s / t, r / 1024,
      wt, wr / 1024, wt / t, r / wr }'
  rm -f "$work/x_$n.xls" "$work/w_$n.xlsx" "$work/demo_$n.db"
done
echo "speed = libxlsxwriter time / folha time (goal at 100,000: at least 1.5)"
echo "memory = folha peak / libxlsxwriter peak (goal at 100,000: at most 1.0)"
