#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: scripts/demo.sh [DIR]
# Makes the demo product database and its alias file in DIR on first use (default
# $XDG_DATA_HOME/folha-demo, i.e. ~/.local/share/folha-demo) and prints the alias
# file's path. Uses the generator of the build in ${FOLHA_BUILD:-build}.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
data_home="${XDG_DATA_HOME:-}"
[[ "$data_home" == /* ]] || data_home="$HOME/.local/share"
dir="${1:-$data_home/folha-demo}"
build="${FOLHA_BUILD:-build}"
[[ "$build" == /* ]] || build="$root/$build"
gen="$build/tools/folha_demo_db"

aliases="$dir/aliases.ini"
# The demo orders its descriptions as a Brazilian reads them; an alias written
# before it did is written again.
if [[ ! -f "$aliases" || ! -f "$dir/varkosa.db" ]] || ! grep -q '^collation=' "$aliases"; then
  if [[ ! -x "$gen" ]]; then
    echo "demo.sh: $gen not found; build first (scripts/build.sh)" >&2
    exit 2
  fi
  mkdir -p "$dir"
  "$gen" --rows "${FOLHA_DEMO_ROWS:-500}" --aliases "$aliases" --collation pt_BR "$dir/varkosa.db"
fi
echo "$aliases"
