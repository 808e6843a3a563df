#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The run command: installs what running needs (scripts/setup.sh run), builds the
# program, makes the demo database and its alias file on first use, and runs the
# program on it. Without a display the report is written as a PDF into the demo
# folder instead.
# Extra arguments go to the program (e.g. scripts/run.sh --export /tmp/x.xls).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" run
# The test packages may be missing, so a build made here first has no tests; one
# that the test command has configured keeps them.
options=()
grep -qs '^FOLHA_TESTS:BOOL=ON' "$root/build/CMakeCache.txt" || options=(-DFOLHA_TESTS=OFF)
FOLHA_TARGETS="inventario folha_demo_db" "$root/scripts/build.sh" "$root/build" "${options[@]}"
aliases="$(FOLHA_BUILD="$root/build" "$root/scripts/demo.sh")"
program="$root/build/app/inventario"
if (($#)); then
  exec "$program" --aliases "$aliases" "$@"
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  pdf="$(dirname "$aliases")/inventario.pdf"
  echo "No display: writing the report to $pdf" >&2
  "$program" --aliases "$aliases" --export "$pdf"
  echo "Report written: $pdf"
else
  exec "$program" --aliases "$aliases"
fi
