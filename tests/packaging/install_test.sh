#!/usr/bin/env bash
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
dest="$(mktemp -d "${TMPDIR:-/tmp}/folha-install.XXXXXX")"
trap 'rm -rf "$dest"' EXIT
cmake --install "$build" --prefix "$dest/usr" >/dev/null
for f in usr/bin/inventario usr/share/applications/consulta-inventario.desktop \
         usr/share/icons/hicolor/scalable/apps/consulta-inventario.svg; do
  [[ -e "$dest/$f" ]] || { echo "not installed: $f" >&2; exit 1; }
done
desktop="$dest/usr/share/applications/consulta-inventario.desktop"
grep -qx 'Name=Consulta Inventário' "$desktop" || { echo "menu entry name is wrong" >&2; exit 1; }
grep -qx 'Exec=inventario' "$desktop" || { echo "menu entry does not start the program" >&2; exit 1; }
command -v desktop-file-validate >/dev/null ||
  { echo "desktop-file-validate missing (desktop-file-utils, scripts/packages.d/test-packaging.txt)" >&2; exit 1; }
desktop-file-validate "$desktop"
"$dest/usr/bin/inventario" --version | grep -q '^inventario'
echo "installed files are in place"
