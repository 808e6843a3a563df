#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The PDF export with the ordered query read in ranges, run by hand:
#   FOLHA_BASELINE_BUILD=DIR bench/ranges_bench.sh [SIZE ...]   (default: 85 3000 100000 1000000)
# For each size it makes a demo database and runs, in turn, FOLHA_ROUNDS (5) times
# each: the floor (the ordered query alone in C, ../shared/bench/query_floor.c),
# the baseline build's `inventario --export x.pdf` (before: e.g. main built
# before the ranges; left out without FOLHA_BASELINE_BUILD), this build's
# (after) and the libharu program (bench/haru_inventory.c). It prints the
# medians, the largest peak memory and the ratios after / floor (goal at
# 1,000,000: at most 1.0), after / before (85 and 3,000: not above 1) and
# libharu / after. FOLHA_COLLATION=pt_BR makes the alias sort by that locale
# (the floor and libharu still sort by bytes).
# FOLHA_BUILD selects the build (default: build; the bench preset is meant).
set -euo pipefail
source "$(dirname "$0")/common.sh"
sizes=("$@")
((${#sizes[@]})) || sizes=(85 3000 100000 1000000)
rounds="${FOLHA_ROUNDS:-5}"

inventario="$build/app/inventario"
need "$inventario" "$build/tools/folha_demo_db"
baseline_build
for t in cc pdfinfo fc-match /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing $t (scripts/packages.d/test-readers.txt, test-bench.txt)" >&2; exit 1; }
done

workdir ranges_bench
build_floor
build_haru
collation=()
[[ -n "${FOLHA_COLLATION:-}" ]] && collation=(--collation "$FOLHA_COLLATION")

export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
printf '%-9s %6s | %7s | %7s %6s | %7s %6s | %7s %6s | %9s %9s %9s\n' products pages floor_s before_s MiB \
  after_s MiB haru_s MiB after/flr after/bef haru/after
for n in "${sizes[@]}"; do
  db="$work/demo_$n.db" ini="$work/aliases_$n.ini"
  "$build/tools/folha_demo_db" --rows "$n" --aliases "$ini" "${collation[@]}" "$db" >/dev/null
  for f in floor before after haru; do : >"$work/$f"; done
  for ((r = 0; r < rounds; r++)); do
    timed "$work/floor" "$work/query_floor" "$db"
    [[ -n "$baseline" ]] && timed "$work/before" "$baseline" --export "$work/b.pdf" --aliases "$ini"
    timed "$work/after" "$inventario" --export "$work/x.pdf" --aliases "$ini"
    timed "$work/haru" "$work/haru_inventory" "$db" "$work/h.pdf" "$regular" "$bold"
  done
  pages="$(pdfinfo "$work/x.pdf" | awk '/^Pages:/ {print $2}')"
  f="$(median_of "$work/floor" 1)" a="$(median_of "$work/after" 1)" h="$(median_of "$work/haru" 1)"
  b=0 bm=0
  if [[ -n "$baseline" ]]; then b="$(median_of "$work/before" 1)" bm="$(max_of "$work/before" 2)"; fi
  awk -v n="$n" -v p="$pages" -v f="$f" -v b="$b" -v bm="$bm" -v a="$a" -v am="$(max_of "$work/after" 2)" \
      -v h="$h" -v hm="$(max_of "$work/haru" 2)" 'BEGIN {
    printf "%-9d %6d | %7.3f | %7.3f %6.1f | %7.3f %6.1f | %7.3f %6.1f | %8.2fx %8.2fx %8.2fx\n", n, p, f, b, bm / 1024,
      a, am / 1024, h, hm / 1024, a / (f > 0 ? f : 0.001), (b > 0 ? a / b : 0), h / (a > 0 ? a : 0.001) }'
  rm -f "$work/x.pdf" "$work/b.pdf" "$work/h.pdf" "$db"
done
echo "medians of $rounds rounds taken in turns; MiB the largest peak resident size"
echo "goals: after/floor at most 1.0 at 1,000,000 (peak under 100 MiB); after/before not above 1 at 85 and 3,000"
