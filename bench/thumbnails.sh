#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: bench/thumbnails.sh [PRODUCTS] [STEPS]   (defaults 1000000 and every step)
# The preview's thumbnail panel on a report of PRODUCTS products (1,000,000 make
# 11,905 pages): the preview opening with the panel hidden and shown, taken in
# turns; then the panel scrolled one miniature per wheel notch from the first
# page to the last. Each step's repaint, once its miniatures are drawn, must fit
# in a frame (16 ms), and memory must stay bounded (far miniatures dropped).
# FOLHA_BUILD selects the build (default: build).
set -euo pipefail
source "$(dirname "$0")/common.sh"
products="${1:-1000000}" steps="${2:-0}"
inventario="$build/app/inventario" gen="$build/tools/folha_demo_db" bench="$build/tests/preview/thumbnail_bench"
need "$inventario" "$gen" "$bench"
workdir thumbnails_bench
"$gen" --rows "$products" --aliases "$work/aliases.ini" "$work/demo.db" >/dev/null
"$inventario" --aliases "$work/aliases.ini" --export "$work/report.rpf" 2>/dev/null
QT_QPA_PLATFORM=offscreen "$bench" "$work/report.rpf" "$steps" 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
