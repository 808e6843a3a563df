#!/usr/bin/env bash
# Builds the Debian package and checks that it installs and runs on a clean
# Debian 12 system: a minimal root made with debootstrap in a temporary folder
# (needs root and the Debian archive that apt uses here). Run by hand:
#   scripts/package-check.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[[ $(id -u) -eq 0 ]] || { echo "run as root (debootstrap and chroot)" >&2; exit 1; }
"$root/scripts/setup.sh" test  # debootstrap and cpack's tools are test packages

build="${BUILD_DIR:-$root/build-package}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFOLHA_TESTS=OFF >/dev/null
cmake --build "$build" -j"${FOLHA_JOBS:-$(nproc)}" >"$build.log" 2>&1 || { tail -30 "$build.log" >&2; exit 1; }
(cd "$build" && cpack >/dev/null)
deb="$(ls -t "$build"/consulta-inventario_*.deb | head -1)"
echo "package: $deb"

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
echo "package installs and runs on a clean system"
