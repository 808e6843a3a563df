#!/usr/bin/env bash
# Usage: bench/pages_store.sh [SMALL] [LARGE]     (defaults 1200 and 12000 pages)
# Adds pages of ~270 objects to a page store, fetches them back in order and saves
# the native file; prints pages and bytes per second, peak memory, and the time
# `cp` takes for a file of the same size. Fails when the peak memory at LARGE is
# above 1.5 times the peak at SMALL.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FOLHA_BUILD:-build}"
[[ "$build" == /* ]] || build="$root/$build"
small="${1:-1200}" large="${2:-12000}"
bench="$build/tests/pages/pages_store_bench"
[[ -x "$bench" ]] || { echo "missing $bench: build first (target pages_store_bench)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
declare -A kib
for n in "$small" "$large"; do
  out=$("$bench" "$n" "$work/r.rpf")
  echo "$out"
  kib[$n]=$(sed -n 's/^peak_kib \([0-9]*\).*/\1/p' <<<"$out")
  start=$(date +%s.%N); cp "$work/r.rpf" "$work/copy.rpf"; sync "$work/copy.rpf"; end=$(date +%s.%N)
  echo "cp of the same file: $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') s"
  rm -f "$work/r.rpf" "$work/copy.rpf"
done
ratio=$(awk -v a="${kib[$small]}" -v b="${kib[$large]}" 'BEGIN { printf "%.2f", b / a }')
echo "peak ${kib[$small]} KiB at $small pages, ${kib[$large]} KiB at $large pages, ratio $ratio"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' || { echo "memory grows with the page count" >&2; exit 1; }
