#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# PDF export benchmark, run by hand:
#   bench/pdf_bench.sh [SIZE ...]          (default: 100000 1000000)
# For each size it makes a demo database and runs, in turn, FOLHA_ROUNDS (3) times
# each: the floor (the ordered query alone in C, ../shared/bench/query_floor.c),
# `inventario --export x.pdf` and the libharu program (bench/haru_inventory.c: the
# same rows and page layout, uncompressed, TrueType fonts not embedded). It prints
# the medians of the wall times, the largest peak memory of each and the ratios
# ours / floor (goal at 1,000,000: at most 1.5) and libharu / ours.
# FOLHA_BUILD selects the build (default: build; the bench preset is meant); the work
# files go to a temporary directory under TMPDIR that is removed at the end.
set -euo pipefail
source "$(dirname "$0")/common.sh"
sizes=("$@")
((${#sizes[@]})) || sizes=(100000 1000000)

inventario="$build/app/inventario"
need "$inventario" "$build/tools/folha_demo_db"
for t in cc pdfinfo fc-match /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing $t (scripts/packages.d/test-readers.txt, test-bench.txt)" >&2; exit 1; }
done

workdir pdf_bench
build_floor
build_haru

export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
printf '%-9s %6s | %8s %8s | %8s %8s | %8s %8s | %9s %9s\n' products pages floor_s floorMiB folha_s folhaMiB haru_s haruMiB folha/flr haru/folha
for n in "${sizes[@]}"; do
  demo_db "$n"
  db="$work/demo_$n.db" ini="$work/aliases_$n.ini"
  : >"$work/floor" ; : >"$work/ours" ; : >"$work/haru"
  for ((r = 0; r < rounds; r++)); do
    timed "$work/floor" "$work/query_floor" "$db"
    timed "$work/ours" "$inventario" --export "$work/x.pdf" --aliases "$ini"
    timed "$work/haru" "$work/haru_inventory" "$db" "$work/h.pdf" "$regular" "$bold"
  done
  pages="$(pdfinfo "$work/x.pdf" | awk '/^Pages:/ {print $2}')"
  f="$(median_of "$work/floor" 1)" o="$(median_of "$work/ours" 1)" h="$(median_of "$work/haru" 1)"
  awk -v n="$n" -v p="$pages" -v f="$f" -v fm="$(max_of "$work/floor" 2)" -v o="$o" -v om="$(max_of "$work/ours" 2)" \
      -v h="$h" -v hm="$(max_of "$work/haru" 2)" 'BEGIN {
    printf "%-9d %6d | %8.2f %8.1f | %8.2f %8.1f | %8.2f %8.1f | %8.2fx %8.2fx\n", n, p, f, fm / 1024,
      o, om / 1024, h, hm / 1024, o / (f > 0 ? f : 0.01), h / (o > 0 ? o : 0.01) }'
  rm -f "$work/x.pdf" "$work/h.pdf" "$db"
done
echo "medians of $rounds rounds taken in turns; MiB the largest peak resident size"
echo "goals at 1,000,000: folha/floor at most 1.5, peak under 100 MiB (libharu/folha about 3 or more)"
