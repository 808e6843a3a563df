#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: opened_libraries_test.sh BUILD_DIR
# The package's library dependencies come from the program's linked libraries;
# those it opens on their first call (named in it, not linked) must be among the
# dependencies named by hand, or an installed program lacks them.
set -euo pipefail
build="$1"
# The program's start links almost nothing; the program is its module.
program="$build/app/inventario-program.so"
depends="$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
[[ -n $depends ]] || { echo "no CPACK_DEBIAN_PACKAGE_DEPENDS in $build/CPackConfig.cmake" >&2; exit 1; }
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
echo "$opened libraries opened on first call, each a dependency of the package"
