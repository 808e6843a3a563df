#!/usr/bin/env bash
# The test command: installs what the tests need (scripts/setup.sh test), builds,
# runs every test, then runs them again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a ThreadSanitizer pass over the tests of the
# threaded runs (exports, writers, the page store, the command line; their labels
# are in tsan_labels) in build-tsan/. FOLHA_SKIP_SANITIZE=1 skips the second pass,
# FOLHA_TSAN=0 the third.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" test
export QT_QPA_PLATFORM=offscreen
status=0
"$root/scripts/build.sh" "$root/build" -DFOLHA_TESTS=ON
(cd "$root/build" && ctest --output-on-failure -j"${FOLHA_JOBS:-$(nproc)}" --timeout 900) || status=1
if [[ "${FOLHA_SKIP_SANITIZE:-0}" != 1 ]]; then
  "$root/scripts/build.sh" "$root/build-asan" -DFOLHA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
  (cd "$root/build-asan" && ctest --output-on-failure -j"${FOLHA_JOBS:-$(nproc)}" --timeout 1800 -LE nosanitize) || status=1
fi
if [[ "${FOLHA_TSAN:-1}" != 0 ]]; then
  # As the tsan preset (CMakePresets.json). Qt is not instrumented: tests/tsan-qt.supp.
  tsan_labels='^(pipeline|filters|pdf|xls|sheets|pages|app)$'
  "$root/scripts/build.sh" "$root/build-tsan" -DFOLHA_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
  export TSAN_OPTIONS="second_deadlock_stack=1:die_after_fork=0:suppressions=$root/tests/tsan-qt.supp"
  (cd "$root/build-tsan" && ctest --output-on-failure -j"${FOLHA_JOBS:-$(nproc)}" --timeout 1800 \
    -L "$tsan_labels" -LE nosanitize) || status=1
fi
exit $status
