#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: bench/paint_report.sh [PRODUCTS]     (default 100000: 1,191 pages)
# Makes a demo database, saves the inventory report natively with
# `inventario --export`, then paints every page of it into a 794 x 1123 image at
# 100 % (tests/paint/paint_report_bench) and prints pages per second.
# FOLHA_BUILD selects the build (default: build).
set -euo pipefail
source "$(dirname "$0")/common.sh"
rows="${1:-100000}"
inventario="$build/app/inventario" gen="$build/tools/folha_demo_db" bench="$build/tests/paint/paint_report_bench"
need "$inventario" "$gen" "$bench"
workdir paint_report
"$gen" --rows "$rows" --aliases "$work/aliases.ini" "$work/demo.db" >/dev/null
QT_QPA_PLATFORM=offscreen "$inventario" --aliases "$work/aliases.ini" --export "$work/report.rpf" 2>/dev/null
QT_QPA_PLATFORM=offscreen "$bench" "$work/report.rpf"
