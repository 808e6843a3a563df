#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Small exports against the peers, run by hand:
#   bench/small_bench.sh [SIZE ...]        (default: 85 300 3000 30000)
# What a person waits for with the inventories most shops have: for each size a
# demo database is made and, in turn, FOLHA_ROUNDS (default here 21) times each,
# on the same pinned cores (FOLHA_CPUS, a taskset list, default 0-3):
#   `inventario --export x.pdf`  against the libharu program (bench/haru_inventory.c),
#   `inventario --export x.xls`  and `--export x.xlsx` against the libxlsxwriter one
#   (bench/xls_xlsxwriter.c: the same cells, one worksheet a page).
# A run of a few milliseconds is mostly the program's start, so every run is a
# whole process, timed from the shell around it (the same fork and exec for both).
# Prints the medians in milliseconds and ours / peer (goals: PDF at most 2.0 at 85
# products, at most 1.0 at 3,000).
# FOLHA_BUILD selects the build (the bench preset is meant). FOLHA_BASELINE_BUILD=DIR
# also runs that build's PDF and .xls exports in the same turns, and prints their
# medians and ours / theirs (before and after a change, under the same load).
set -euo pipefail
source "$(dirname "$0")/common.sh"
sizes=("$@")
((${#sizes[@]})) || sizes=(85 300 3000 30000)
rounds="${FOLHA_ROUNDS:-21}"
cpus="${FOLHA_CPUS:-0-3}"

inventario="$build/app/inventario"
need "$inventario" "$build/tools/folha_demo_db"
baseline_build
for t in cc fc-match taskset; do
  command -v "$t" >/dev/null || { echo "missing $t (scripts/packages.d/test-bench.txt)" >&2; exit 1; }
done
[[ -e /usr/include/xlsxwriter.h ]] || { echo "missing libxlsxwriter-dev (scripts/packages.d/test-xls.txt)" >&2; exit 1; }

workdir small_bench
build_haru
cc -O2 -o "$work/xls_xlsxwriter" "$root/bench/xls_xlsxwriter.c" -lxlsxwriter -lsqlite3 -lm
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

printf '%-9s %6s | %9s %9s %7s | %9s %9s %9s %7s %7s' products pages pdf_ms haru_ms pdf/har xls_ms xlsx_ms lxw_ms xls/lxw xlsx/lxw
[[ -z $baseline ]] || printf ' | %9s %7s %9s %7s' pdf_base pdf/bas xls_base xls/bas
echo
for n in "${sizes[@]}"; do
  demo_db "$n"
  db="$work/demo_$n.db" ini="$work/aliases_$n.ini"
  for f in pdf haru xls xlsx lxw bpdf bxls; do : >"$work/t_$f"; done
  # One run of each first, not counted: the page cache and the font cache warm.
  for t in pdf xls xlsx; do taskset -c "$cpus" "$inventario" --export "$work/x.$t" --aliases "$ini" 2>/dev/null; done
  [[ -z $baseline ]] || taskset -c "$cpus" "$baseline" --export "$work/b.pdf" --aliases "$ini" 2>/dev/null
  for ((r = 0; r < rounds; r++)); do
    ms "$work/t_pdf" "$inventario" --export "$work/x.pdf" --aliases "$ini"
    ms "$work/t_haru" "$work/haru_inventory" "$db" "$work/h.pdf" "$regular" "$bold"
    ms "$work/t_xls" "$inventario" --export "$work/x.xls" --aliases "$ini"
    ms "$work/t_lxw" "$work/xls_xlsxwriter" "$db" "$work/w.xlsx"
    ms "$work/t_xlsx" "$inventario" --export "$work/x.xlsx" --aliases "$ini"
    if [[ -n $baseline ]]; then
      ms "$work/t_bpdf" "$baseline" --export "$work/b.pdf" --aliases "$ini"
      ms "$work/t_bxls" "$baseline" --export "$work/b.xls" --aliases "$ini"
    fi
  done
  pages="$(pdfinfo "$work/x.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')"
  p="$(median_of "$work/t_pdf" 1)" h="$(median_of "$work/t_haru" 1)"
  x="$(median_of "$work/t_xls" 1)" xx="$(median_of "$work/t_xlsx" 1)" w="$(median_of "$work/t_lxw" 1)"
  printf '%-9d %6s | %9.1f %9.1f %6.2fx | %9.1f %9.1f %9.1f %6.2fx %6.2fx' "$n" "${pages:-?}" "$p" "$h" "$(ratio "$p" "$h")" \
    "$x" "$xx" "$w" "$(ratio "$x" "$w")" "$(ratio "$xx" "$w")"
  if [[ -n $baseline ]]; then
    bp="$(median_of "$work/t_bpdf" 1)" bx="$(median_of "$work/t_bxls" 1)"
    printf ' | %9.1f %6.2fx %9.1f %6.2fx' "$bp" "$(ratio "$p" "$bp")" "$bx" "$(ratio "$x" "$bx")"
  fi
  echo
  rm -f "$work"/x.* "$work"/b.* "$work/h.pdf" "$work/w.xlsx" "$db"
done
echo "medians of $rounds rounds taken in turns on cpus $cpus; ratios ours / peer (under 1: ours is faster)"
echo "goals: pdf/haru at most 2.0 at 85 products and at most 1.0 at 3,000"
