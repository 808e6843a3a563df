#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: opened_libraries_test.sh BUILD_DIR
# The package's library dependencies come from the program's linked libraries;
# those it opens on their first call (named in it, not linked) must be among the
# dependencies named by hand, or an installed program lacks them. And they stay
# unlinked, as Qt stays out of the program's start.
set -euo pipefail
build="$1"
# The program's start links almost nothing; the program is its modules (the
# whole program, and the export module that plain exports load).
depends="$(sed -n 's/^set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
[[ -n $depends ]] || { echo "no CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS in $build/CPackConfig.cmake" >&2; exit 1; }
# Every list is read whole into a variable before it is searched: a reader that
# stops at its first match (awk exit, head -1) would end its writer by SIGPIPE,
# which pipefail turns into a failure now and then.
cache="$(ldconfig -p)"
opened=0
for program in "$build/app/inventario-program.so" "$build/app/inventario-export.so"; do
  linked="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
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
  if grep -qE '^lib(xlsxwriter|harfbuzz-subset|cups|px)\.' <<<"$linked"; then
    echo "$program links a library it should open on first call: $(grep -E '^lib(xlsxwriter|harfbuzz-subset|cups|px)\.' <<<"$linked" | tr '\n' ' ')" >&2
    exit 1
  fi
done
# What keeps a run's start short: the start itself links neither Qt nor the
# pack (--version answers before they load), and the program links none of the
# libraries it opens on first call.
start_linked="$(readelf -d "$build/app/inventario" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
if grep -qE '^lib(Qt6|fontconfig|sqlite3)' <<<"$start_linked"; then
  echo "the program's start links $(grep -E '^lib(Qt6|fontconfig|sqlite3)' <<<"$start_linked" | tr '\n' ' ')" >&2
  exit 1
fi
# A plain export needs no window nor printer: the export module links neither
# library, and an export run (the start choosing that module) loads neither.
export_linked="$(readelf -d "$build/app/inventario-export.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
if grep -qE '^libQt6(Widgets|PrintSupport)\.' <<<"$export_linked"; then
  echo "the export module links $(grep -E '^libQt6(Widgets|PrintSupport)\.' <<<"$export_linked" | tr '\n' ' ')" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tools/folha_demo_db" --rows 3 --aliases "$work/aliases.ini" "$work/demo.db" >/dev/null
loaded="$(LD_DEBUG=libs "$build/app/inventario" --export "$work/x.pdf" --aliases "$work/aliases.ini" 2>&1)" ||
  { echo "the export failed: $loaded" >&2; exit 1; }
[[ "$(head -c 8 "$work/x.pdf")" == "%PDF-1.2" ]] || { echo "the export wrote no PDF" >&2; exit 1; }
grep -q 'calling init: .*/inventario-export\.so' <<<"$loaded" || { echo "an export did not run in the export module" >&2; exit 1; }
if grep -qE 'calling init: .*/(inventario-program\.so|libQt6Widgets|libQt6PrintSupport)' <<<"$loaded"; then
  echo "an export loaded $(grep -oE '/[^/ ]*(inventario-program\.so|libQt6Widgets|libQt6PrintSupport)[^ ]*' <<<"$loaded" | sort -u | tr '\n' ' ')" >&2
  exit 1
fi
echo "$opened libraries opened on first call, each a dependency of the package"
