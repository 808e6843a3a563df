#!/usr/bin/env bash
# Native file benchmark, run by hand:
#   bench/rpf_bench.sh [SMALL] [LARGE]     (defaults 100000 and 1000000 products)
# For each size it makes a demo database, runs `inventario --export x.rpf` under
# /usr/bin/time and prints products per second and peak memory; then the baseline:
# streaming the same ordered query alone (tools/folha_db_stream) plus writing the
# same number of bytes with dd, and the ratio of the two times (target: within 3).
# Fails when the peak memory at LARGE is above 1.5 times the peak at SMALL.
# FOLHA_BUILD selects the build (default: build).
set -euo pipefail
source "$(dirname "$0")/common.sh"
small="${1:-100000}" large="${2:-1000000}"
inventario="$build/app/inventario" gen="$build/tools/folha_demo_db" stream="$build/tools/folha_db_stream"
need "$inventario" "$gen" "$stream" /usr/bin/time
workdir rpf_bench

declare -A kib
status=0
for n in "$small" "$large"; do
  "$gen" --rows "$n" --aliases "$work/a-$n.ini" "$work/v-$n.db" >/dev/null
  t0=$(now)
  /usr/bin/time -f '%M' -o "$work/time-$n" "$inventario" --aliases "$work/a-$n.ini" --export "$work/x-$n.rpf" 2>/dev/null
  t1=$(now)
  kib[$n]=$(tail -1 "$work/time-$n")
  bytes=$(stat -c %s "$work/x-$n.rpf")
  t2=$(now)
  "$stream" --aliases "$work/a-$n.ini" >/dev/null
  dd if=/dev/zero of="$work/dd-$n" bs=1M count=$(((bytes + 1048575) / 1048576)) status=none conv=fsync
  t3=$(now)
  awk -v n="$n" -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v k="${kib[$n]}" -v s="$bytes" 'BEGIN {
    e = b - a; base = d - c
    printf "%d products: %.2f s, %.0f products/s, %.1f MB, peak %d KiB; baseline %.2f s, ratio %.2f\n",
           n, e, n / e, s / 1e6, k, base, e / base }'
  rm -f "$work/x-$n.rpf" "$work/dd-$n"
done
ratio=$(growth_ratio "${kib[$small]}" "${kib[$large]}")
echo "peak memory at $large / at $small: $ratio (limit 1.5)"
growth_ok "$ratio" || { echo "memory grows with the table" >&2; status=1; }
exit $status
