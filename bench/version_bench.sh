#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program's answer to --version, run by hand:
#   bench/version_bench.sh
# Runs `inventario --version` FOLHA_ROUNDS (default here 51) times in turns with
# /bin/true, on one pinned core (FOLHA_CPUS, default 0), each a whole process
# timed from the shell, and prints the medians in milliseconds: the program's,
# true's (what starting any process costs here) and the difference. Goal: the
# program at most 3 ms. It also counts the shared libraries the program links
# (those the loader maps before it can answer).
set -euo pipefail
source "$(dirname "$0")/common.sh"
rounds="${FOLHA_ROUNDS:-51}"
cpus="${FOLHA_CPUS:-0}"
inventario="$build/app/inventario"
need "$inventario"
workdir version_bench

"$inventario" --version >/dev/null  # warm the page cache
: >"$work/ours"; : >"$work/true"
for ((r = 0; r < rounds; r++)); do
  ms "$work/ours" "$inventario" --version
  ms "$work/true" /bin/true
done
o="$(median_of "$work/ours" 1)" t="$(median_of "$work/true" 1)"
printf 'inventario --version %.2f ms, /bin/true %.2f ms, difference %.2f ms (medians of %d in turns on cpus %s)\n' \
  "$o" "$t" "$(awk -v a="$o" -v b="$t" 'BEGIN { print a - b }')" "$rounds" "$cpus"
echo "libraries it links: $(LD_TRACE_LOADED_OBJECTS=1 "$inventario" --version | grep -c '=>')"
echo "goal: inventario --version at most 3 ms"
