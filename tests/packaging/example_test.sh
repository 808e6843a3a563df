#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The pack as another program uses it: installed into a temporary prefix (its
# dev component alone), every header compiled against that install, the
# customer list example built on it with CMake (find_package(Folha)) and with
# pkg-config, both run, and what they write read back.
# Usage: example_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1" source="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/folha-example.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" --component dev >/dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
export QT_QPA_PLATFORM=offscreen

# Each installed header, included by itself, with only what the package says.
for h in "$prefix"/include/folha/*/*.h; do
  printf '#include "%s"\n' "${h#"$prefix"/include/folha/}"
done >"$work/headers.cpp"
[[ -s "$work/headers.cpp" ]] || { echo "no headers installed" >&2; exit 1; }
# shellcheck disable=SC2046  # pkg-config's flags are words
c++ -std=c++20 -fPIC -fsyntax-only $(pkg-config --cflags folha-widgets) "$work/headers.cpp" ||
  { echo "the installed headers do not compile" >&2; exit 1; }

cmake -S "$source/examples/customers" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; echo "find_package(Folha) failed" >&2; exit 1; }
cmake --build "$work/cmake" -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
# shellcheck disable=SC2046
c++ -std=c++20 -fPIC -o "$work/customers-pc" "$source/examples/customers/customers.cpp" \
  $(pkg-config --cflags --libs folha Qt6Sql) || { echo "the pkg-config build failed" >&2; exit 1; }

# A program on the engine alone loads no widget library.
if ldd "$work/cmake/customers" | grep -q 'libQt6Widgets'; then
  echo "the engine's program links Qt Widgets:" >&2
  ldd "$work/cmake/customers" >&2
  exit 1
fi

for program in "$work/cmake/customers" "$work/customers-pc"; do
  out="$work/out-$(basename "$program")"
  mkdir "$out"
  said="$("$program" "$out")" || { echo "$program failed" >&2; exit 1; }
  [[ $said == "3 pages, 150 customers: "* ]] || { echo "$program said: $said" >&2; exit 1; }
  pages="$(pdfinfo "$out/clientes.pdf" | awk '$1 == "Pages:" {print $2}')"
  [[ $pages == 3 ]] || { echo "the PDF has ${pages:-no} pages, not 3" >&2; exit 1; }
  text="$(pdftotext -layout "$out/clientes.pdf" -)"
  for want in "Lista de Clientes" "Código" "Cliente 001" "Cliente 150" "150 clientes"; do
    grep -qF "$want" <<<"$text" || { echo "the PDF lacks \"$want\"" >&2; exit 1; }
  done
  # The title only on the first page, the summary on the last.
  [[ $(grep -c "Lista de Clientes" <<<"$text") == 1 ]] || { echo "the title is not on one page only" >&2; exit 1; }
  /usr/bin/python3 - "$out/clientes.xls" <<'PY' || exit 1
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheets = [[[c.value for c in s.row(r) if c.value != ""] for r in range(s.nrows)] for s in book.sheets()]
want_first = [["Lista de Clientes"], ["Código", "Nome", "Cidade"], ["C0001", "Cliente 001", "Recife"]]
want_last = [["Código", "Nome", "Cidade"], ["C0149", "Cliente 149", "Natal"],
             ["C0150", "Cliente 150", "Porto Alegre"], ["150 clientes"]]
if len(sheets) != 3 or sheets[0][:3] != want_first or sheets[2] != want_last:
    sys.exit("the workbook holds %d sheets: %r ... %r" % (len(sheets), sheets[0][:3], sheets[-1]))
PY
done
echo "the example builds on the installed pack both ways and writes its report"
