#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
dest="$(mktemp -d "${TMPDIR:-/tmp}/folha-install.XXXXXX")"
trap 'rm -rf "$dest"' EXIT
cmake --install "$build" --prefix "$dest/usr" >/dev/null
doc=usr/share/doc/consulta-inventario
for f in usr/bin/inventario usr/share/applications/consulta-inventario.desktop \
         usr/share/icons/hicolor/scalable/apps/consulta-inventario.svg \
         usr/share/mime/packages/consulta-inventario.xml usr/share/man/man1/inventario.1.gz \
         $doc/copyright $doc/changelog.gz $doc/aliases.ini.example; do
  [[ -e "$dest/$f" ]] || { echo "not installed: $f" >&2; exit 1; }
done
desktop="$dest/usr/share/applications/consulta-inventario.desktop"
grep -qx 'Name=Consulta Inventário' "$desktop" || { echo "menu entry name is wrong" >&2; exit 1; }
grep -qx 'Exec=inventario %f' "$desktop" || { echo "menu entry does not start the program with a file" >&2; exit 1; }
grep -qx 'StartupWMClass=inventario' "$desktop" || { echo "menu entry names no window class" >&2; exit 1; }
# needs TOOL LIST PACKAGE: a missing checker is a failure that names its list.
needs() { command -v "$1" >/dev/null || { echo "$1 missing ($3, scripts/packages.d/$2)" >&2; exit 1; }; }
needs desktop-file-validate test-packaging.txt desktop-file-utils
out="$(desktop-file-validate "$desktop" 2>&1)"
[[ -z $out ]] || { echo "desktop-file-validate: $out" >&2; exit 1; }
# Outputs are read whole before grep -q searches them: grep stops at its match
# and would end a writer still writing by SIGPIPE (a failure under pipefail).
version="$("$dest/usr/bin/inventario" --version)"
grep -q '^inventario' <<<"$version" || { echo "inventario --version: $version" >&2; exit 1; }
# Everything but --help and --version runs in the program's module, which the
# installed program must find where it was installed.
"$build/tools/folha_demo_db" --rows 5 --aliases "$dest/aliases.ini" "$dest/demo.db" >/dev/null
(cd "$dest" && QT_QPA_PLATFORM=offscreen "$dest/usr/bin/inventario" --aliases "$dest/aliases.ini" --export "$dest/x.pdf") ||
  { echo "the installed program cannot export" >&2; exit 1; }
[[ "$(head -c 8 "$dest/x.pdf")" == "%PDF-1.2" ]] || { echo "the installed program wrote no PDF" >&2; exit 1; }

# The manual page is the usage text, and man reads it.
manual="$(zcat "$dest/usr/share/man/man1/inventario.1.gz")"
grep -qF -- '\-\-open FILE.rpf \-\-print' <<<"$manual" ||
  { echo "manual page lacks the usage text" >&2; exit 1; }
needs man test-desktop.txt man-db
shown="$(MANPAGER=cat MANWIDTH=100 man -l "$dest/usr/share/man/man1/inventario.1.gz" 2>&1)"
grep -q 'inventario --export FILE' <<<"$shown" ||
  { echo "man cannot read the manual page" >&2; exit 1; }

# The install registered the saved report's type with the program as its handler
# (the desktop's own lookup, confined to this folder).
needs update-mime-database run-desktop.txt shared-mime-info
needs update-desktop-database run-desktop.txt desktop-file-utils
needs xdg-mime test-desktop.txt xdg-utils
grep -qx 'application/x-folha-report:\*.rpf' <(cut -d: -f2- "$dest/usr/share/mime/globs2") ||
  { echo "the mime database has no *.rpf type" >&2; exit 1; }
grep -q 'RLGraphicStorage' "$dest/usr/share/mime/magic" || { echo "the mime database has no .rpf magic" >&2; exit 1; }
export XDG_DATA_DIRS="$dest/usr/share" XDG_DATA_HOME="$dest/home/share" XDG_CONFIG_HOME="$dest/home/config"
export XDG_CONFIG_DIRS="$dest/etc" XDG_CURRENT_DESKTOP=X-Generic
handler="$(xdg-mime query default application/x-folha-report)"
[[ $handler == consulta-inventario.desktop ]] || { echo "the handler of saved reports is \"$handler\"" >&2; exit 1; }
echo "installed files are in place"
