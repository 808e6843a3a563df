#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: opened_libraries_test.sh BUILD_DIR
# The package's library dependencies come from the program's linked libraries;
# those it opens on their first call (named in it, not linked) must be among the
# dependencies named by hand, or an installed program lacks them. And they stay
# unlinked, as Qt stays out of the program's start.
set -euo pipefail
build="$1"
# The program's start links almost nothing; the program is its module.
program="$build/app/inventario-program.so"
depends="$(sed -n 's/^set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
[[ -n $depends ]] || { echo "no CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS in $build/CPackConfig.cmake" >&2; exit 1; }
linked="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
# Every list is read whole into a variable before it is searched: a reader that
# stops at its first match (awk exit, head -1) would end its writer by SIGPIPE,
# which pipefail turns into a failure now and then.
cache="$(ldconfig -p)"
opened=0
for soname in $(strings -n 6 "$program" | grep -E '^lib[A-Za-z0-9_+-]+\.so\.[0-9]+$' | sort -u); do
  grep -qxF "$soname" <<<"$linked" && continue
  path="$(awk -v s="$soname" '$1 == s && !found { print $NF; found = 1 }' <<<"$cache")"
  [[ -n $path ]] || { echo "$soname is named by the program but not installed here" >&2; exit 1; }
  owners="$(dpkg -S "$(readlink -f "$path")")"
  package="${owners%%$'\n'*}"
  package="${package%%:*}"
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" ||
    { echo "$soname ($package) is opened by the program but not in the package's Depends: $depends" >&2; exit 1; }
  opened=$((opened + 1))
done
# What keeps a run's start short: the start itself links neither Qt nor the
# pack (--version answers before they load), and the program links none of the
# libraries it opens on first call.
start_linked="$(readelf -d "$build/app/inventario" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
if grep -qE '^lib(Qt6|fontconfig|sqlite3)' <<<"$start_linked"; then
  echo "the program's start links $(grep -E '^lib(Qt6|fontconfig|sqlite3)' <<<"$start_linked" | tr '\n' ' ')" >&2
  exit 1
fi
if grep -qE '^lib(xlsxwriter|harfbuzz-subset|cups|px)\.' <<<"$linked"; then
  echo "the program links a library it should open on first call: $(grep -E '^lib(xlsxwriter|harfbuzz-subset|cups|px)\.' <<<"$linked" | tr '\n' ' ')" >&2
  exit 1
fi
echo "$opened libraries opened on first call, each a dependency of the package"
