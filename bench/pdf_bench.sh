#!/usr/bin/env bash
# PDF export benchmark, run by hand:
#   bench/pdf_bench.sh [SIZE ...]          (default: 100000 1000000)
# For each size it makes a demo database, runs `inventario --export x.pdf` under
# /usr/bin/time -v and prints pages/s, MB/s and peak memory; then it runs the
# libharu baseline (bench/haru_inventory.c: the same rows and page layout,
# uncompressed, TrueType fonts not embedded) and prints the speed ratio.
# FOLHA_BUILD (or BUILD_DIR) selects the build (default: build); the work files go to a temporary
# directory under TMPDIR that is removed at the end.
set -euo pipefail
source "$(dirname "$0")/common.sh"
sizes=("$@")
((${#sizes[@]})) || sizes=(100000 1000000)

inventario="$build/app/inventario"
generator="$build/tools/folha_demo_db"
need "$inventario" "$generator"
for t in cc pdfinfo fc-match /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing $t (scripts/packages.d/test-readers.txt, test-bench.txt)" >&2; exit 1; }
done
[[ -e /usr/include/hpdf.h ]] || { echo "missing libhpdf-dev (scripts/packages.d/test-pdf.txt)" >&2; exit 1; }

workdir pdf_bench
cc -O2 -o "$work/haru_inventory" "$root/bench/haru_inventory.c" -lhpdf -lsqlite3 -lm
regular="$(fc-match -f '%{file}' Verdana)"
bold="$(fc-match -f '%{file}' Verdana:bold)"


export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
printf '%-9s %-8s %7s %9s %9s %8s %9s | %8s %9s %7s\n' products tool pages seconds pages/s MB/s peakMiB haru_s haruMiB ratio
for n in "${sizes[@]}"; do
  "$generator" --rows "$n" --aliases "$work/aliases_$n.ini" "$work/demo_$n.db" >/dev/null
  /usr/bin/time -v "$inventario" --export "$work/x_$n.pdf" --aliases "$work/aliases_$n.ini" \
    2>"$work/time_$n.txt" >/dev/null || { cat "$work/time_$n.txt" >&2; exit 1; }
  /usr/bin/time -v "$work/haru_inventory" "$work/demo_$n.db" "$work/h_$n.pdf" "$regular" "$bold" \
    2>"$work/htime_$n.txt" >/dev/null || { cat "$work/htime_$n.txt" >&2; exit 1; }
  pages="$(pdfinfo "$work/x_$n.pdf" | awk '/^Pages:/ {print $2}')"
  bytes="$(stat -c %s "$work/x_$n.pdf")"
  t="$(time_elapsed "$work/time_$n.txt")"; rss="$(time_peak_kib "$work/time_$n.txt")"
  ht="$(time_elapsed "$work/htime_$n.txt")"; hrss="$(time_peak_kib "$work/htime_$n.txt")"
  awk -v n="$n" -v p="$pages" -v b="$bytes" -v t="$t" -v r="$rss" -v ht="$ht" -v hr="$hrss" 'BEGIN {
    if (t <= 0) t = 0.01
    printf "%-9d %-8s %7d %9.2f %9.0f %8.1f %9.1f | %8.2f %9.1f %6.2fx\n", n, "folha", p, t, p / t,
      b / 1048576 / t, r / 1024, ht, hr / 1024, ht / t }'
  rm -f "$work/x_$n.pdf" "$work/h_$n.pdf" "$work/demo_$n.db"
done
echo "ratio = libharu time / folha time (goal at 1,000,000: at least 1.5; peak memory under 100 MiB)"
