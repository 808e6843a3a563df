# SPDX-License-Identifier: GPL-3.0-or-later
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


# peak_kib: the N of a "peak_kib N" that our bench programs print, from stdin.
peak_kib() { sed -n 's/.*peak_kib \([0-9]*\).*/\1/p'; }

# growth_ratio SMALL_KIB LARGE_KIB: LARGE / SMALL to two decimals;
# growth_ok RATIO: true when it is within 1.5 (memory must not grow with the input).
growth_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }
growth_ok() { awk -v r="$1" 'BEGIN { exit !(r <= 1.5) }'; }

# within_frame MS: true when MS milliseconds fit in one frame (16 ms).
within_frame() { awk -v m="$1" 'BEGIN { exit !(m < 16) }'; }

# The peers' rounds: each program runs once a round, in turn, so that the noise of
# a shared machine falls on all of them alike; a figure is the median of the rounds.
rounds="${FOLHA_ROUNDS:-3}"

# timed FILE CMD...: runs CMD under /usr/bin/time, its input empty and its output
# to /dev/null, and appends "SECONDS PEAK_KIB" to FILE (the shell's clock, read
# without a fork, gives the wall to the millisecond where /usr/bin/time gives only
# hundredths); a failing CMD stops the script with its errors.
timed() {
  local out="$1"; shift
  local t a b; t="$(mktemp "${TMPDIR:-/tmp}/timed.XXXXXX")"
  a=$EPOCHREALTIME
  if ! /usr/bin/time -f '%M' -o "$t" "$@" </dev/null >/dev/null 2>"$t.err"; then
    echo "failed: $*" >&2; cat "$t.err" >&2; rm -f "$t" "$t.err"; exit 1
  fi
  b=$EPOCHREALTIME
  echo "$(seconds_between "$a" "$b") $(tail -1 "$t")" >>"$out"
  rm -f "$t" "$t.err"
}

# median_of FILE COLUMN: the median of that column (1 seconds, 2 peak KiB) of FILE's lines.
median_of() { awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{v[NR]=$1} END {
  if (NR == 0) exit 1; if (NR % 2) print v[(NR+1)/2]; else printf "%.3f\n", (v[NR/2] + v[NR/2+1]) / 2 }'; }
# max_of FILE COLUMN, min_of FILE COLUMN: the largest and the smallest value of that column.
max_of() { awk -v c="$2" '$c > m {m = $c} END {print m}' "$1"; }
min_of() { awk -v c="$2" 'NR == 1 || $c < m {m = $c} END {print m}' "$1"; }

# ratio A B: A / B to two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# alternate PAIRS A... --vs B...: the whole processes of A and B in turn, A B A B ...,
# PAIRS pairs after one warm-up run of each (by timed, in $work: call workdir first),
# so that a shared machine's drift in speed falls on both alike and each pair's
# ratio stays meaningful. Prints each side's median, min and max wall seconds and
# its median and max peak KiB, then the median of the pair ratios A/B (the figure to
# quote). A failing run stops the script with its errors.
alternate() {
  local pairs="$1" a=() i side; shift
  while (($#)) && [[ "$1" != --vs ]]; do a+=("$1"); shift; done
  [[ "$pairs" =~ ^[1-9][0-9]*$ && ${#a[@]} -gt 0 && $# -gt 1 ]] ||
    { echo "usage: alternate PAIRS A... --vs B..." >&2; exit 2; }
  shift
  local d; d="$(mktemp -d "${work:?alternate runs in the work folder}/alternate.XXXXXX")"
  timed /dev/null "${a[@]}"
  timed /dev/null "$@"
  for ((i = 0; i < pairs; i++)); do
    timed "$d/A" "${a[@]}"
    timed "$d/B" "$@"
  done
  for side in A B; do
    echo "$side: wall median $(median_of "$d/$side" 1) s (min $(min_of "$d/$side" 1)," \
      "max $(max_of "$d/$side" 1)), peak median $(median_of "$d/$side" 2 | awk '{ printf "%.0f", $1 }')" \
      "KiB (max $(max_of "$d/$side" 2))"
  done
  paste -d ' ' "$d/A" "$d/B" | awk '{ print ($3 > 0 ? $1 / $3 : 0) }' >"$d/ratios"
  echo "A/B wall, median of the $pairs pair ratios: $(median_of "$d/ratios" 1 | awk '{ printf "%.3f", $1 }')x;" \
    "A/B peak medians: $(ratio "$(median_of "$d/A" 2)" "$(median_of "$d/B" 2)")"
  rm -rf "$d"
}

# baseline_build: sets $baseline to FOLHA_BASELINE_BUILD's inventario (checked
# that it is there), or to nothing when no baseline build is named.
baseline_build() {
  baseline=""
  [[ -n "${FOLHA_BASELINE_BUILD:-}" ]] || return 0
  baseline="$FOLHA_BASELINE_BUILD/app/inventario"
  need "$baseline"
}

# build_haru: $work/haru_inventory, the libharu program (bench/haru_inventory.c),
# and the report's two faces in $regular and $bold, the files it takes them from.
build_haru() {
  [[ -e /usr/include/hpdf.h ]] || { echo "missing libhpdf-dev (scripts/packages.d/test-pdf.txt)" >&2; exit 1; }
  cc -O2 -o "$work/haru_inventory" "$root/bench/haru_inventory.c" -lhpdf -lsqlite3 -lm
  regular="$(fc-match -f '%{file}' Verdana)"
  bold="$(fc-match -f '%{file}' Verdana:bold)"
}

# build_floor: $work/query_floor, the ordered query alone in C (../shared/bench/query_floor.c
# beside the repository; from a worktree elsewhere, FOLHA_QUERY_FLOOR names the file).
build_floor() {
  local src="${FOLHA_QUERY_FLOOR:-$root/../shared/bench/query_floor.c}"
  [[ -f "$src" ]] || { echo "missing $src (FOLHA_QUERY_FLOOR names query_floor.c)" >&2; exit 2; }
  cc -O2 "$src" -lsqlite3 -o "$work/query_floor"
}

# ms FILE CMD...: runs CMD in $work pinned to the cores $cpus (a taskset list the
# script sets), its output thrown away, and appends its wall milliseconds to FILE;
# a failing CMD stops the script with its errors. A run of a few milliseconds is
# mostly a process start, so the shell times the same fork and exec for every CMD.
ms() {
  local out="$1"; shift
  local a b
  a=$EPOCHREALTIME
  if ! (cd "$work" && exec taskset -c "$cpus" "$@" >/dev/null 2>"$work/err"); then
    echo "failed: $*" >&2; cat "$work/err" >&2; exit 1
  fi
  b=$EPOCHREALTIME
  awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", (b - a) * 1000 }' >>"$out"
}

# demo_db N: $work/demo_N.db and its alias file $work/aliases_N.ini.
demo_db() { "$build/tools/folha_demo_db" --rows "$1" --aliases "$work/aliases_$1.ini" "$work/demo_$1.db" >/dev/null; }

# has_threads: whether the program takes --threads (the pipelined run's worker count).
has_threads() { "$build/app/inventario" --help 2>&1 | grep -q -- '--threads'; }

# frozen CMD...: CMD with the wall clock fixed (libfaketime; the monotonic clock runs),
# so that two runs print the same date and time into their files.
frozen() { FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "${FOLHA_FROZEN_CLOCK:-2026-12-31 23:58:00}" "$@"; }
