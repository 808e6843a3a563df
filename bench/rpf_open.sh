#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: FOLHA_BASELINE_BUILD=DIR bench/rpf_open.sh [PAGES] [WIDTH HEIGHT] [RUNS]
#   (defaults 1000 pages, a 320 x 96 picture, 10 runs)
# Opening a saved report of PAGES pages that all draw the same picture (a
# letterhead's logo), through the page store's checks: this build's
# tests/pages/rpf_open_bench (A) against the baseline build's (B), in turn after a
# warm-up (A B A B ..., RUNS pairs); quote the median of the pair ratios. Both open
# the same file, written by A.
set -euo pipefail
source "$(dirname "$0")/common.sh"
pages="${1:-1000}" width="${2:-320}" height="${3:-96}" runs="${4:-10}"
ours="$build/tests/pages/rpf_open_bench"
base="${FOLHA_BASELINE_BUILD:?a baseline build with tests/pages/rpf_open_bench}/tests/pages/rpf_open_bench"
need "$ours" "$base"
workdir rpf_open
export TMPDIR="$work" QT_QPA_PLATFORM=offscreen
"$ours" write "$work/r.rpf" "$pages" "$width" "$height"
echo "$(stat -c %s "$work/r.rpf") bytes; in the process: ours $("$ours" open "$work/r.rpf"), baseline $("$base" open "$work/r.rpf")"
alternate "$runs" "$ours" open "$work/r.rpf" --vs "$base" open "$work/r.rpf"
