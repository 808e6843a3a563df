#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: bench/preview_paint.sh [TIMES]     (default 100)
# The preview's page view at 100 %: a page turn (read from the store, painted,
# cached) and a repaint from the cache, in milliseconds per page. The goal is one
# frame (16 ms) for both.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench="$build/tests/preview/preview_paint_bench"
need "$bench"
out=$("$bench" "${1:-100}")
echo "$out"
turn=$(sed -n 's/.*page turn \([0-9.]*\) ms.*/\1/p' <<<"$out")
within_frame "$turn" || { echo "a page turn takes more than a frame" >&2; exit 1; }
