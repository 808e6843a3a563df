#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Usage: scripts/setup.sh run|test
# Installs the Debian packages that are missing from the lists in scripts/packages.d/:
#   run   run-*.txt   what building and running the program needs
#   test  run-*.txt and test-*.txt   also what the tests, checks and benchmarks need
# Each list has one package a line; '#' starts a comment. Needs root or sudo when
# something is missing, and the archive in /etc/apt/sources.list*.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lists="$here/packages.d"
mode="${1:-}"
case "$mode" in
  run) patterns=(run) ;;
  test) patterns=(run test) ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
say() { echo "setup: $*" >&2; }
fail() { say "$*"; exit 1; }

# A list under another name would be left out without a word: refuse it.
for f in "$lists"/*; do
  case "$(basename "$f")" in
    run-*.txt | test-*.txt) ;;
    *) fail "$f: name it run-TOPIC.txt (building or running needs it) or test-TOPIC.txt (only tests, checks and benchmarks do)" ;;
  esac
done

# package -> the lists naming it, which is the reason it is installed.
declare -A why=()
files=()
for p in "${patterns[@]}"; do
  for f in "$lists/$p"-*.txt; do [[ -e $f ]] && files+=("$f"); done
done
((${#files[@]})) || fail "no $mode lists in $lists"
for f in "${files[@]}"; do
  name="$(basename "$f")"
  while read -r pkg; do
    [[ $pkg =~ ^[a-z0-9][a-z0-9+.:-]*$ ]] || fail "$name: not a package name: '$pkg'"
    why[$pkg]="${why[$pkg]:+${why[$pkg]}, }$name"
  done < <(sed 's/#.*//' "$f" | tr -s ' \t' '\n' | sed '/^$/d')
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for pkg in $(printf '%s\n' "${!why[@]}" | sort); do
  installed "$pkg" || missing+=("$pkg")
done
if ((${#missing[@]} == 0)); then
  say "$mode: all ${#why[@]} packages of $(basename -a "${files[@]}" | tr '\n' ' ')are installed"
  exit 0
fi

say "$mode: ${#missing[@]} of ${#why[@]} packages are missing:"
for pkg in "${missing[@]}"; do printf '  %-26s %s\n' "$pkg" "${why[$pkg]}" >&2; done

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null ||
    fail "not root and no sudo here: as root, run  apt-get install --no-install-recommends ${missing[*]}"
  sudo=(sudo)
  sudo true || fail "sudo refused: as root, run  apt-get install --no-install-recommends ${missing[*]}"
fi

# apt-get waits for dpkg's lock itself (DPkg::Lock::Timeout) but not for the lock
# of the package lists or of the download folder: wait for those here, as long.
log="$(mktemp "${TMPDIR:-/tmp}/folha-setup.XXXXXX")"
trap 'rm -f "$log"' EXIT
wait_secs=600
apt_get() {
  local start=$SECONDS
  while :; do
    if "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$wait_secs "$@" >"$log" 2>&1; then
      return 0
    fi
    grep -q 'Could not get lock\|Unable to lock' "$log" && ((SECONDS - start < wait_secs)) || return 1
    sleep 5
  done
}

archives="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  sed -nE 's/^URIs:[[:space:]]*//p; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+).*/\2/p' | sort -u | tr '\n' ' ' || true)"
say "apt-get update: ${archives:-no archive in /etc/apt/sources.list*}"
if ! apt_get update || grep -q '^\(W\|E\): \(Failed to fetch\|Some index files failed\)' "$log"; then
  grep -v "^Ign:" "$log" >&2 || true
  fail "apt-get update failed: is the network or the archive above reachable?"
fi
say "apt-get install --no-install-recommends ${missing[*]}"
if ! apt_get install -y --no-install-recommends "${missing[@]}"; then
  tail -40 "$log" >&2
  fail "apt-get install failed (its last lines are above)"
fi
left=()
for pkg in "${missing[@]}"; do installed "$pkg" || left+=("$pkg"); done
((${#left[@]} == 0)) || fail "still not installed after apt-get: ${left[*]}"
say "$mode: installed ${missing[*]}"
