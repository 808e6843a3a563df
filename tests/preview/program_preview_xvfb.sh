#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program on a real X server: the demo report's preview comes up showing
# the grey title block and product lines; with the thumbnails and the find bar
# open, Escape closes the bar first, then the preview, and the program ends.   program_preview_xvfb.sh INVENTARIO DEMO_DB SCREEN_CHECK
# (run on tests/support/with_xvfb.sh, with QT_QPA_PLATFORM=xcb)
set -euo pipefail
inventario=$1 demo_db=$2 screen_check=$3
work=$(mktemp -d)
pid=
cleanup() { [[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

"$demo_db" --rows 200 --aliases "$work/aliases.ini" "$work/demo.db" >/dev/null
"$inventario" --aliases "$work/aliases.ini" &
pid=$!

if ! "$screen_check" "$work/shot.png" 60; then
  cp "$work/shot.png" "${TMPDIR:-/tmp}/preview_xvfb_failure.png" 2>/dev/null || true
  exit 1
fi

# The preview takes the keyboard when it opens; without a window manager the
# pointer is put over it as well, so the key goes nowhere else.
xdotool mousemove 640 512
# The thumbnail panel and the find bar on a match; the first Escape closes the
# bar, and the page is still shown with the panel beside it.
xdotool key F4 ctrl+f
xdotool type Arroz
xdotool key Return
sleep 1
xdotool key Escape
sleep 0.5
kill -0 "$pid" 2>/dev/null || { echo "the first Escape closed the preview, not the find bar" >&2; exit 1; }
if ! "$screen_check" "$work/shot2.png" 10; then
  cp "$work/shot2.png" "${TMPDIR:-/tmp}/preview_xvfb_failure.png" 2>/dev/null || true
  echo "no page shown after the find bar closed" >&2
  exit 1
fi
xdotool key Escape
for _ in $(seq 150); do
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    pid=
    [[ $status == 0 ]] || { echo "inventario ended with status $status" >&2; exit 1; }
    exit 0
  fi
  sleep 0.1
done
echo "Escape did not close the preview" >&2
exit 1
