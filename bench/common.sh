# Sourced by the bench scripts (`source "$(dirname "$0")/common.sh"`), after
# `set -euo pipefail`. Sets root (the repository) and build (FOLHA_BUILD, else
# the older BUILD_DIR, else build/; relative to root), and gives the helpers
# every script needs: tools that must be there, a work folder, timing, peak
# memory and the memory growth check.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FOLHA_BUILD:-${BUILD_DIR:-build}}"
[[ "$build" == /* ]] || build="$root/$build"

# need FILE...: each must be an executable, else the run stops (status 2).
need() {
  local f
  for f in "$@"; do
    [[ -x "$f" ]] || { echo "missing $f: build first (scripts/build.sh; FOLHA_BUILD selects the build)" >&2; exit 2; }
  done
}

# workdir NAME: a fresh folder under TMPDIR in $work, removed when the script
# ends (a script with more to clean sets its own EXIT trap, removing $work too).
workdir() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
}

# now: the wall clock in seconds; seconds_between A B: B - A to the millisecond.
now() { date +%s.%N; }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Fields of a `/usr/bin/time -v` report: elapsed seconds (from m:ss.ss or
# h:mm:ss) and the peak resident size in KiB.
time_elapsed() { awk -F': ' '/Elapsed/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$1"; }
time_peak_kib() { awk -F': ' '/Maximum resident/ {print $2}' "$1"; }

# peak_kib: the N of a "peak_kib N" that our bench programs print, from stdin.
peak_kib() { sed -n 's/.*peak_kib \([0-9]*\).*/\1/p'; }

# growth_ratio SMALL_KIB LARGE_KIB: LARGE / SMALL to two decimals;
# growth_ok RATIO: true when it is within 1.5 (memory must not grow with the input).
growth_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }
growth_ok() { awk -v r="$1" 'BEGIN { exit !(r <= 1.5) }'; }

# within_frame MS: true when MS milliseconds fit in one frame (16 ms).
within_frame() { awk -v m="$1" 'BEGIN { exit !(m < 16) }'; }
