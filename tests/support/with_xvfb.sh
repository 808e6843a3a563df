#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: with_xvfb.sh [--screen WxHxD] COMMAND [ARG...]
# Runs COMMAND on a private X server of its own. The server picks a free display
# itself and writes its number to a pipe once it accepts connections
# (-displayfd): servers started at once, from this build tree or another, never
# share a display, and nothing polls or sleeps waiting for one. Its cookie lives
# in a folder of this run alone.
set -euo pipefail
screen=1280x1024x24
if [[ ${1-} == --screen ]]; then
  screen=$2
  shift 2
fi
(($# > 0)) || { echo "usage: with_xvfb.sh [--screen WxHxD] COMMAND [ARG...]" >&2; exit 2; }
for tool in Xvfb xauth mcookie; do
  command -v "$tool" >/dev/null || { echo "$tool not found: install it (scripts/packages.d/test-base.txt)" >&2; exit 1; }
done
dir="$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX")"
server=
cleanup() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The server takes every cookie of its -auth file whatever display it names;
# the clients look theirs up by display, added once the number is known.
export XAUTHORITY="$dir/Xauthority"
cookie="$(mcookie)"
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
mkfifo "$dir/display"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -noreset -screen 0 "$screen" \
  3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
display=
read -r display <"$dir/display" || true
if [[ ! $display =~ ^[0-9]+$ ]]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"
export DISPLAY=":$display"
status=0
"$@" || status=$?
exit $status
