#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: bench/paradox_pdf.sh [ROWS] [RUNS]     (defaults 1000000 and 3)
# The report's PDF of a Paradox product table of ROWS rows against the PDF of the
# same products in a SQLite file (driver=sqlite, no collation=), in turn after a
# warm-up (A B A B ..., RUNS pairs): A is the Paradox run, B the SQLite one; quote
# the median of the pair ratios.
# The Paradox table names pxlib's language driver, the international order, so its
# run sorts through the collator where the SQLite one compares bytes.
set -euo pipefail
source "$(dirname "$0")/common.sh"
rows="${1:-1000000}" runs="${2:-3}"
gen="$build/tests/db/folha_paradox_table" program="$build/app/inventario"
need "$gen" "$program"
workdir paradox_pdf
export TMPDIR="$work" QT_QPA_PLATFORM=offscreen
"$gen" --rows "$rows" --aliases "$work/px.ini" --sqlite "$work/sq.db" "$work/t"
alternate "$runs" "$program" --aliases "$work/px.ini" --export "$work/px.pdf" \
  --vs "$program" --aliases "$work/sq.ini" --export "$work/sq.pdf"
