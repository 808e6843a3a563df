#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: scripts/build.sh [BUILD_DIR] [extra cmake options]
# FOLHA_TARGETS="a b" builds only those targets (default: everything).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build}"; shift || true
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for t in ${FOLHA_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j"${FOLHA_JOBS:-$(nproc)}" "${targets[@]}"
