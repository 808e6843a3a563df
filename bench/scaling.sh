#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Scaling with the worker threads, run by hand:
#   bench/scaling.sh [SIZE]                (default: 1000000 products)
# Exports the PDF and the workbook (.xls) with `--threads 0` (the serial run) and
# `--threads 1 2 4 8`, FOLHA_ROUNDS (3) times each, every setting once a round in
# turn, and prints the medians, peak memory and each time against the serial one.
# Then the same on two cores (`taskset -c 0,1`): the pipelined run (`--threads 2`, and 4, the default there)
# against the serial one, which it must beat.
# FOLHA_BUILD selects the build (default: build).
set -euo pipefail
source "$(dirname "$0")/common.sh"
n="${1:-1000000}"
inventario="$build/app/inventario"
need "$inventario" "$build/tools/folha_demo_db" /usr/bin/time
has_threads || { echo "$inventario has no --threads option: build a version that has it" >&2; exit 2; }
command -v taskset >/dev/null || { echo "missing taskset (util-linux)" >&2; exit 1; }
workdir scaling
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
demo_db "$n"
ini="$work/aliases_$n.ini"

# table OUTPUT LABEL PREFIX SETTING...: the rounds and the lines of one table.
table() {
  local out="$1" label="$2" prefix="$3"; shift 3
  local t
  for t in "$@"; do : >"$work/t$t"; done
  for ((r = 0; r < rounds; r++)); do
    for t in "$@"; do
      timed "$work/t$t" $prefix "$inventario" --threads "$t" --export "$work/x.$out" --aliases "$ini"
    done
  done
  local serial; serial="$(median_of "$work/t0" 1)"
  for t in "$@"; do
    local m; m="$(median_of "$work/t$t" 1)"
    printf '%-5s %-16s %8s %8.2f %10.1f %10sx\n' "$out" "$label" "$t" "$m" "$(awk -v k="$(max_of "$work/t$t" 2)" 'BEGIN {print k / 1024}')" \
      "$(ratio "$serial" "$m")"
  done
  rm -f "$work/x.$out"
}

echo "$n products, medians of $rounds rounds taken in turns"
printf '%-5s %-16s %8s %8s %10s %11s\n' out cores threads seconds peakMiB speedup
for out in pdf xls; do
  table "$out" "all ($(nproc))" "" 0 1 2 4 8
  # 4 is the default on a machine of two cores (at least 4 preparing workers).
  table "$out" "2 (taskset 0,1)" "taskset -c 0,1" 0 2 4
done
echo "speedup = serial (--threads 0) time / this time, in the same cores; on 2 cores it must be above 1"
