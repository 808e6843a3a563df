#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Native file benchmark, run by hand:
#   bench/rpf_bench.sh [SMALL] [LARGE]     (defaults 100000 and 1000000 products)
# For each size it makes a demo database and runs, in turn, FOLHA_ROUNDS (3) times:
# `inventario --export x.rpf`, and the floor: the ordered query alone in C
# (../shared/bench/query_floor.c) followed by dd writing as many bytes with
# conv=fsync (the export ends with an fsync too). It prints the medians, the ratio
# ours / floor (goal at 1,000,000: at most 1.5) and peak memory.
# The closing fsync of the native file is measured apart: one more export runs under
# `strace -f -T -e trace=fsync,fdatasync` (a syscall filter, so the rest of the run is
# not slowed), and the time spent inside those calls is summed from strace's <seconds>.
# Fails when the peak memory at LARGE is above 1.5 times the peak at SMALL.
# FOLHA_BUILD selects the build (default: build).
set -euo pipefail
source "$(dirname "$0")/common.sh"
small="${1:-100000}" large="${2:-1000000}"
inventario="$build/app/inventario"
need "$inventario" "$build/tools/folha_demo_db" /usr/bin/time
command -v strace >/dev/null || { echo "missing strace (scripts/packages.d/test-strace.txt)" >&2; exit 1; }
workdir rpf_bench
build_floor
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

# floor_and_dd DB BYTES: the query, then the bytes written and synced.
cat >"$work/floor_and_dd" <<'EOS'
#!/usr/bin/env bash
set -euo pipefail
"$1" "$2" >/dev/null
dd if=/dev/zero of="$3" bs=1M count="$4" status=none conv=fsync
EOS
chmod +x "$work/floor_and_dd"

declare -A kib
status=0
printf '%-9s %8s | %8s %8s | %8s %8s | %7s | %8s\n' products MB folha_s folhaMiB floor_s floorMiB ratio fsync_s
for n in "$small" "$large"; do
  demo_db "$n"
  db="$work/demo_$n.db" ini="$work/aliases_$n.ini"
  "$inventario" --aliases "$ini" --export "$work/x.rpf" 2>/dev/null
  bytes=$(stat -c %s "$work/x.rpf")
  : >"$work/ours" ; : >"$work/floor"
  for ((r = 0; r < rounds; r++)); do
    timed "$work/ours" "$inventario" --aliases "$ini" --export "$work/x.rpf"
    timed "$work/floor" "$work/floor_and_dd" "$work/query_floor" "$db" "$work/dd" $(((bytes + 1048575) / 1048576))
    rm -f "$work/dd"
  done
  strace -f -T -e trace=fsync,fdatasync -o "$work/strace" "$inventario" --aliases "$ini" --export "$work/x.rpf" 2>/dev/null
  sync_s=$(sed -n 's/.*<\([0-9.]*\)>$/\1/p' "$work/strace" | awk '{s += $1} END {printf "%.3f", s}')
  kib[$n]=$(max_of "$work/ours" 2)
  o="$(median_of "$work/ours" 1)" f="$(median_of "$work/floor" 1)"
  awk -v n="$n" -v b="$bytes" -v o="$o" -v om="${kib[$n]}" -v f="$f" -v fm="$(max_of "$work/floor" 2)" -v s="$sync_s" 'BEGIN {
    printf "%-9d %8.1f | %8.2f %8.1f | %8.2f %8.1f | %6.2fx | %8.3f\n", n, b / 1e6, o, om / 1024, f, fm / 1024,
      o / (f > 0 ? f : 0.01), s }'
  rm -f "$work/x.rpf" "$db"
done
echo "medians of $rounds rounds taken in turns; fsync_s: time inside fsync/fdatasync of one more export (strace -T)"
ratio=$(growth_ratio "${kib[$small]}" "${kib[$large]}")
echo "peak memory at $large / at $small: $ratio (limit 1.5); goal at $large: ratio at most 1.5"
growth_ok "$ratio" || { echo "memory grows with the table" >&2; status=1; }
exit $status
