#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: bench/paint_page.sh [TIMES]     (default 200)
# Paints one inventory-like page (about 450 objects) into a 794 x 1123 image at
# 100 % TIMES times; prints milliseconds per page. The goal is one frame (16 ms).
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench="$build/tests/paint/paint_page_bench"
need "$bench"
out=$("$bench" "${1:-200}")
echo "$out"
ms=$(sed -n 's/.*: \([0-9.]*\) ms per page.*/\1/p' <<<"$out")
within_frame "$ms" || { echo "painting a page takes more than a frame" >&2; exit 1; }
