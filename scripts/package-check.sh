#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages (the program and libfolha-dev) and checks that they
# install and work on a clean Debian 12 system: a minimal root made with
# debootstrap in a temporary folder (needs root and the Debian archive that apt
# uses here). Run by hand:
#   scripts/package-check.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[[ $(id -u) -eq 0 ]] || { echo "run as root (debootstrap and chroot)" >&2; exit 1; }
"$root/scripts/setup.sh" test  # debootstrap and cpack's tools are test packages

build="${BUILD_DIR:-$root/build-package}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFOLHA_TESTS=OFF >/dev/null
cmake --build "$build" -j"${FOLHA_JOBS:-$(nproc)}" >"$build/package-build.log" 2>&1 || { tail -30 "$build/package-build.log" >&2; exit 1; }
(cd "$build" && cpack >/dev/null)
deb="$(ls -t "$build"/consulta-inventario_*.deb | head -1)"
dev="$(ls -t "$build"/libfolha-dev_*.deb | head -1)"
echo "packages: $deb $dev"

# What Debian users expect of the package itself: a long description, a stripped
# program, the copyright and changelog, a manual page.
dpkg-deb -f "$deb" Description | sed -n '2p' | grep -q . || { echo "the package has no extended description" >&2; exit 1; }
unpacked="$(mktemp -d "${TMPDIR:-/tmp}/package-files.XXXXXX")"
dpkg-deb -x "$deb" "$unpacked"
if readelf -S "$unpacked/usr/bin/inventario" | grep -q '\.symtab'; then
  rm -rf "$unpacked"; echo "the packaged program is not stripped" >&2; exit 1
fi
for f in usr/share/doc/consulta-inventario/copyright usr/share/doc/consulta-inventario/changelog.gz \
         usr/share/man/man1/inventario.1.gz usr/share/mime/packages/consulta-inventario.xml; do
  [[ -f "$unpacked/$f" ]] || { rm -rf "$unpacked"; echo "the package lacks /$f" >&2; exit 1; }
done
# Caches belong to the system's tools, never to the package.
if [[ -e "$unpacked/usr/share/mime/mime.cache" || -e "$unpacked/usr/share/applications/mimeinfo.cache" ]]; then
  rm -rf "$unpacked"; echo "the package carries a mime cache" >&2; exit 1
fi
rm -rf "$unpacked"

# The archive apt uses on this machine.
mirror="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
[[ -n $mirror ]] || mirror="$(awk '/^deb / {print $2; exit}' /etc/apt/sources.list)"

work="$(mktemp -d "${TMPDIR:-/tmp}/package-check.XXXXXX")"
cleanup() {
  for m in proc dev; do umount "$work/sys/$m" 2>/dev/null || umount "$work/$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
sys="$work/sys"
debootstrap --variant=minbase bookworm "$sys" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -20 "$work/debootstrap.log" >&2; exit 1; }
mount -t proc proc "$sys/proc"
cp "$deb" "$sys/tmp/"
# The demo database comes from the generator of the development build.
"$build/tools/folha_demo_db" --rows 200 --aliases "$sys/tmp/aliases.ini" "$sys/tmp/demo.db" >/dev/null 2>&1
chroot "$sys" /bin/sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/$(basename "$deb")" >"$work/install.log" 2>&1 ||
  { tail -20 "$work/install.log" >&2; exit 1; }
chroot "$sys" /bin/sh -c 'test -f /usr/share/applications/consulta-inventario.desktop && test -f /usr/share/icons/hicolor/scalable/apps/consulta-inventario.svg'
chroot "$sys" inventario --version
chroot "$sys" /bin/sh -c 'cd /tmp && QT_QPA_PLATFORM=offscreen inventario 2>/dev/null --aliases /tmp/aliases.ini --export /tmp/inventario.pdf && head -c 8 /tmp/inventario.pdf | grep -q "%PDF-1.2"'
# A saved report named alone is opened (here converted) as with --open.
chroot "$sys" /bin/sh -c 'cd /tmp && inventario 2>/dev/null --aliases /tmp/aliases.ini --export /tmp/salvo.rpf && inventario /tmp/salvo.rpf --export /tmp/salvo.pdf && head -c 8 /tmp/salvo.pdf | grep -q "%PDF-1.2"'

# The desktop as a user has it: the tools that read the menu entry, the file
# types and the manual.
chroot "$sys" /bin/sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xdg-utils desktop-file-utils shared-mime-info man-db" >>"$work/install.log" 2>&1 ||
  { tail -20 "$work/install.log" >&2; exit 1; }
out="$(chroot "$sys" desktop-file-validate /usr/share/applications/consulta-inventario.desktop 2>&1)"
[[ -z $out ]] || { echo "desktop-file-validate: $out" >&2; exit 1; }
echo "desktop-file-validate: clean"
handler="$(chroot "$sys" /bin/sh -c 'XDG_CURRENT_DESKTOP=X-Generic xdg-mime query default application/x-folha-report')"
echo "xdg-mime query default application/x-folha-report: $handler"
[[ $handler == consulta-inventario.desktop ]] || { echo "saved reports do not open with the program" >&2; exit 1; }
chroot "$sys" grep -q ':application/x-folha-report:\*\.rpf$' /usr/share/mime/globs2 ||
  { echo "the system's mime database has no *.rpf type" >&2; exit 1; }
chroot "$sys" /bin/sh -c 'MANPAGER=cat MANWIDTH=100 man inventario 2>/dev/null' >"$work/man.txt"
grep -q 'inventario --open FILE.rpf --print' "$work/man.txt" || { echo "man inventario does not show the manual" >&2; exit 1; }
echo "man inventario: $(grep -c . "$work/man.txt") lines, $(head -1 "$work/man.txt" | tr -s ' ')"

# The pack for other programs: libfolha-dev installs with what it depends on
# (and the compiler and build tools a developer adds), and the customer list
# example builds on its headers and libraries alone, with CMake and with
# pkg-config, and writes its report.
cp "$dev" "$sys/tmp/"
cp -r "$root/examples/customers" "$sys/tmp/customers"
chroot "$sys" /bin/sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/$(basename "$dev") g++ make cmake" >>"$work/install.log" 2>&1 ||
  { tail -20 "$work/install.log" >&2; exit 1; }
chroot "$sys" /bin/sh -c 'cd /tmp/customers && cmake -S . -B build && cmake --build build' >"$work/example.log" 2>&1 ||
  { tail -30 "$work/example.log" >&2; echo "the example does not build with find_package(Folha)" >&2; exit 1; }
chroot "$sys" /bin/sh -c 'cd /tmp/customers && c++ -std=c++20 -fPIC -o customers-pc customers.cpp $(pkg-config --cflags --libs folha Qt6Sql)' >>"$work/example.log" 2>&1 ||
  { tail -30 "$work/example.log" >&2; echo "the example does not build with pkg-config" >&2; exit 1; }
for program in build/customers customers-pc; do
  said="$(chroot "$sys" /bin/sh -c "cd /tmp/customers && rm -rf out && mkdir out && QT_QPA_PLATFORM=offscreen ./$program out" 2>"$work/example.err")" ||
    { cat "$work/example.err" >&2; echo "the example ($program) failed" >&2; exit 1; }
  [[ $said == "3 pages, 150 customers: "* ]] || { echo "the example ($program) said: $said" >&2; exit 1; }
  chroot "$sys" /bin/sh -c 'head -c 8 /tmp/customers/out/clientes.pdf | grep -q "%PDF-1.2" && test -s /tmp/customers/out/clientes.xls' ||
    { echo "the example ($program) wrote no PDF or no workbook" >&2; exit 1; }
  echo "libfolha-dev: the example ($program) says: $said"
done
echo "packages install and run on a clean system"
