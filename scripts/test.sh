#!/usr/bin/env bash
# The test command: installs what the tests need (scripts/setup.sh test), builds,
# runs every test, then runs them again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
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
exit $status
