#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Byte identity of the pipelined and the serial runs, run by hand:
#   bench/same_bytes.sh [SIZE ...]         (default: 3000 100000)
# For each size every output (pdf, xls, rpf, xlsx, csv) is written with `--threads 0`
# (serial) and `--threads 8`, and the two files are compared byte for byte. The wall
# clock is fixed for both runs (libfaketime: the same date and time on the pages, in
# the PDF's dates and the data workbook's properties), so nothing needs masking.
# FOLHA_BASELINE_BUILD=DIR also compares each file with the one that build writes
# (today's serial run: e.g. main built before the pipeline), without --threads.
# FOLHA_BUILD selects the build (default: build). Exit status 1 when any file differs.
set -euo pipefail
source "$(dirname "$0")/common.sh"
sizes=("$@")
((${#sizes[@]})) || sizes=(3000 100000)
inventario="$build/app/inventario"
need "$inventario" "$build/tools/folha_demo_db"
has_threads || { echo "$inventario has no --threads option: build a version that has it" >&2; exit 2; }
command -v faketime >/dev/null || { echo "missing faketime (scripts/packages.d/test-bench.txt)" >&2; exit 1; }
baseline_build
workdir same_bytes
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8

status=0
# same A B LABEL: compares two files and says so.
same() {
  if cmp -s "$1" "$2"; then
    echo "same      $3 ($(stat -c %s "$1") bytes)"
  else
    echo "DIFFERENT $3: $(cmp "$1" "$2" 2>&1 | head -1)"
    status=1
  fi
}

for n in "${sizes[@]}"; do
  demo_db "$n"
  ini="$work/aliases_$n.ini"
  for out in pdf xls rpf xlsx csv; do
    frozen "$inventario" --threads 0 --export "$work/serial.$out" --aliases "$ini" 2>/dev/null
    frozen "$inventario" --threads 8 --export "$work/threads.$out" --aliases "$ini" 2>/dev/null
    same "$work/serial.$out" "$work/threads.$out" "$n products .$out, --threads 0 and 8"
    if [[ -n "$baseline" ]]; then
      frozen "$baseline" --export "$work/base.$out" --aliases "$ini" 2>/dev/null
      same "$work/base.$out" "$work/threads.$out" "$n products .$out, baseline build and --threads 8"
    fi
    rm -f "$work"/*."$out"
  done
  rm -f "$work/demo_$n.db"
done
exit $status
