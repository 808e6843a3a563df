#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: bench/pages_store.sh [SMALL] [LARGE]     (defaults 1200 and 12000 pages)
# Adds pages of ~270 objects to a page store, fetches them back in order and saves
# the native file; prints pages and bytes per second, peak memory, and the time
# `cp` takes for a file of the same size. Fails when the peak memory at LARGE is
# above 1.5 times the peak at SMALL.
set -euo pipefail
source "$(dirname "$0")/common.sh"
small="${1:-1200}" large="${2:-12000}"
bench="$build/tests/pages/pages_store_bench"
need "$bench"
workdir pages_store
declare -A kib
for n in "$small" "$large"; do
  out=$("$bench" "$n" "$work/r.rpf")
  echo "$out"
  kib[$n]=$(peak_kib <<<"$out")
  start=$(now); cp "$work/r.rpf" "$work/copy.rpf"; sync "$work/copy.rpf"; end=$(now)
  echo "cp of the same file: $(seconds_between "$start" "$end") s"
  rm -f "$work/r.rpf" "$work/copy.rpf"
done
ratio=$(growth_ratio "${kib[$small]}" "${kib[$large]}")
echo "peak ${kib[$small]} KiB at $small pages, ${kib[$large]} KiB at $large pages, ratio $ratio"
growth_ok "$ratio" || { echo "memory grows with the page count" >&2; exit 1; }
