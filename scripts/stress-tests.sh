#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: scripts/stress-tests.sh [ROUNDS] [PRESET [CTEST OPTIONS]]
#   e.g. scripts/stress-tests.sh 5 tsan -L '^(pipeline|filters|pdf|xls|sheets|pages|app)$'
#
# Looks for tests that fail by chance: builds PRESET (dev; asan and tsan work
# too) and runs its whole suite ROUNDS times (5), each round at -j$(nproc) beside
# a CPU hog of as many busy processes (FOLHA_STRESS_HOGS sets how many; 0 for
# none), so that every test meets a loaded, slow machine and its neighbours at
# once. Prints each round's failures and then every test that failed, with the
# rounds it failed in; the rounds' output is kept in the log folder it names.
# Exits 1 when any test failed. It loads the whole machine while it runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-5}"
preset="${2:-dev}"
shift $(($# < 2 ? $# : 2))
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "stress-tests.sh: ROUNDS must be a positive number, not $rounds" >&2; exit 2; }
case "$preset" in
  dev) build=build ;;
  asan | tsan | fuzz) build="build-$preset" ;;
  *) echo "stress-tests.sh: no such test preset: $preset (dev, asan, tsan, fuzz)" >&2; exit 2 ;;
esac
jobs="$(nproc)"
hogs="${FOLHA_STRESS_HOGS:-$jobs}"
cd "$root"  # cmake and ctest read the presets from here
export QT_QPA_PLATFORM=offscreen

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$jobs" >/dev/null

logs="$(mktemp -d "${TMPDIR:-/tmp}/folha-stress.XXXXXX")"
hog_pids=()
stop_hogs() {
  local pid
  for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${hog_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  hog_pids=()
}
trap stop_hogs EXIT
trap 'exit 143' TERM INT
for ((i = 0; i < hogs; i++)); do
  bash -c 'while :; do :; done' &
  hog_pids+=("$!")
done

declare -A failed_in=()
failures=0
failed_list="$build/Testing/Temporary/LastTestsFailed.log"
for ((round = 1; round <= rounds; round++)); do
  rm -f "$failed_list"
  started=$SECONDS
  status=0
  ctest --preset "$preset" -j"$jobs" "$@" >"$logs/round-$round.log" 2>&1 || status=$?
  names=()
  if [[ -f $failed_list ]]; then
    while IFS= read -r line; do names+=("${line#*:}"); done <"$failed_list"
  elif ((status != 0)); then
    names=("(ctest itself, exit status $status)")
  fi
  echo "round $round of $rounds: $((SECONDS - started)) s, ${#names[@]} failed${names:+: ${names[*]}}"
  for name in "${names[@]}"; do
    failed_in[$name]+=" $round"
    failures=$((failures + 1))
  done
done
stop_hogs

if ((failures == 0)); then
  rm -rf "$logs"
  echo "$rounds rounds of $preset at -j$jobs beside $hogs busy processes: no failure"
  exit 0
fi
echo "$rounds rounds of $preset at -j$jobs beside $hogs busy processes: $failures failures (logs: $logs)"
for name in "${!failed_in[@]}"; do echo "  $name: round${failed_in[$name]}"; done
exit 1
