#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: bench/paradox_stream.sh [SMALL] [LARGE]     (defaults 100000 and 1000000)
# Writes Paradox product tables of SMALL and LARGE rows with pxlib, streams the
# inventory query over each through a paradox alias (the table is copied into a
# temporary SQLite file for the run) and prints rows per second and peak memory.
# Memory must not grow with the table: fails when the peak at LARGE is above 1.5
# times the peak at SMALL.
set -euo pipefail
source "$(dirname "$0")/common.sh"
small="${1:-100000}" large="${2:-1000000}"
gen="$build/tests/db/folha_paradox_table" stream="$build/tools/folha_db_stream"
need "$gen" "$stream"
workdir paradox_stream
export TMPDIR="$work"   # the run's copy goes here, and must be gone afterwards

declare -A kib
for n in "$small" "$large"; do
  "$gen" --rows "$n" --aliases "$work/px-$n.ini" "$work/t-$n"
  echo "table of $n rows: $(stat -c %s "$work/t-$n/acadprod.DB") bytes"
  out=$("$stream" --aliases "$work/px-$n.ini"); echo "paradox $n: $out"
  kib[$n]=$(peak_kib <<<"$out")
  left=$(find "$work" -maxdepth 1 -name 'folha-paradox-*' | wc -l)
  [[ "$left" == 0 ]] || { echo "the run left its temporary database behind" >&2; exit 1; }
done
ratio=$(growth_ratio "${kib[$small]}" "${kib[$large]}")
echo "paradox: peak ${kib[$small]} KiB at $small rows, ${kib[$large]} KiB at $large rows, ratio $ratio"
growth_ok "$ratio" || { echo "paradox: memory grows with the table" >&2; exit 1; }
