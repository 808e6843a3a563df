#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file of the tree (C and C++ sources and headers, scripts, CMake
# files) names its licence in its first lines.
set -euo pipefail
src="$1"
cd "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files)
else  # an unpacked source tree without its history
  mapfile -t files < <(find . -path ./build\* -prune -o -type f -print | sed 's|^\./||')
fi
[[ ${#files[@]} -gt 0 ]] || { echo "no files found in $src" >&2; exit 1; }
missing=0 checked=0
for f in "${files[@]}"; do
  [[ -f $f && ! -L $f ]] || continue
  case "$f" in
    *.cpp | *.h | *.c | *.sh | *.py | *.cmake | *.def | CMakeLists.txt | */CMakeLists.txt) ;;
    *) [[ "$(head -c 2 "$f")" == "#!" ]] || continue ;;
  esac
  checked=$((checked + 1))
  if ! head -n 3 "$f" | grep -q "SPDX-License-Identifier: GPL-3.0-or-later"; then
    echo "no SPDX line: $f" >&2
    missing=$((missing + 1))
  fi
done
echo "$checked source files, $missing without the SPDX line"
[[ $missing -eq 0 ]]
