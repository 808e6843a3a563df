#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The test command: installs what the tests need (scripts/setup.sh test), builds,
# runs every test, then runs them again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a ThreadSanitizer pass over the tests of the
# threaded runs (exports, writers, the page store, the command line, the
# database reads, the preview; their labels are in tsan_labels) in build-tsan/, then, where
# clang is installed, the fuzz targets built with libFuzzer replaying their
# corpus in build-fuzz/ (every build replays it too, through a plain main).
# FOLHA_SKIP_SANITIZE=1 skips the second pass, FOLHA_TSAN=0 the third,
# FOLHA_FUZZ=0 the fourth.
#
# Each pass is a preset of CMakePresets.json (dev, asan, tsan): its build
# directory, build type and compiler flags, and its tests' timeout, label filter
# and sanitizer options are written there alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" test
export QT_QPA_PLATFORM=offscreen
jobs="${FOLHA_JOBS:-$(nproc)}"
cd "$root"  # cmake and ctest read the presets from here

# build PRESET: configures and builds it; a failure ends the command.
build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$jobs"
}
# run PRESET [CTEST OPTIONS]: runs its tests.
run() {
  local preset="$1"
  shift
  ctest --preset "$preset" -j"$jobs" "$@"
}

status=0
build dev
run dev || status=1
if [[ "${FOLHA_SKIP_SANITIZE:-0}" != 1 ]]; then
  build asan
  run asan || status=1
fi
if [[ "${FOLHA_TSAN:-1}" != 0 ]]; then
  # Qt is not instrumented: tests/tsan-qt.supp (named by the preset).
  tsan_labels='^(pipeline|filters|pdf|xls|sheets|pages|app|db|preview)$'
  build tsan
  run tsan -L "$tsan_labels" || status=1
fi
if [[ "${FOLHA_FUZZ:-1}" != 0 ]] && command -v clang++ >/dev/null; then
  build fuzz
  run fuzz || status=1
fi
exit $status
