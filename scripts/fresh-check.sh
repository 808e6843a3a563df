#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Proves the README's two commands on a new machine: makes a minimal Debian 12 root
# (debootstrap --variant=minbase) from the archive apt uses here, copies the
# checkout in (git archive of HEAD: commit first), runs the run command there
# without a display and checks the PDF it writes, then runs the test command.
# Every package comes from the project's own scripts inside the root. Run by hand,
# as root:
#   scripts/fresh-check.sh
# FOLHA_JOBS goes through to the builds inside (and FOLHA_SKIP_SANITIZE, for a
# quicker look; the check proper runs the whole test command).
#
# Speed: the bare debootstrap result is kept as a tarball in $FOLHA_FRESH_CACHE
# (default /var/cache/folha-fresh-check) for a week, keyed by archive and
# debootstrap version; it holds no package of the project's lists, so a change of
# the lists never makes it stale. The .deb files apt downloads inside are kept
# there too (apt checks each against the fresh package lists before using it).
#
# Each step runs in its own PID and mount namespace, so what the step started
# (servers, mounts) ends with it. The test command runs without a network (its
# setup, which installs the test packages, runs before it with one): that keeps
# the root's X servers from clashing with this machine's on the shared abstract
# sockets, and proves that the tests need no network.
set -euo pipefail
checkout="$(cd "$(dirname "$0")/.." && pwd)"
say() { echo "fresh-check: $*" >&2; }
fail() { say "$*"; exit 1; }
[[ $(id -u) -eq 0 ]] || fail "run as root (debootstrap, chroot and namespaces need it)"

# Host tools; debootstrap is in the test lists too, but installing those here
# would make this machine less like the new one being checked.
for tool in debootstrap git unshare; do
  command -v "$tool" >/dev/null && continue
  say "installing $tool on this machine"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "$(case $tool in unshare) echo util-linux ;; *) echo "$tool" ;; esac)" >/dev/null ||
    fail "cannot install $tool"
done

# The Debian archive apt uses here: the URI serving bookworm, and the security one.
sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] && sed -nE 's/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+([^[:space:]]+).*/\2 \3/p' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && awk '/^URIs:/ {u=$2} /^Suites:/ {for (i=2; i<=NF; i++) s[i]=$i; n=NF}
      /^$/ {for (i=2; i<=n; i++) if (u != "") print u, s[i]; u=""; n=0} END {for (i=2; i<=n; i++) if (u != "") print u, s[i]}' "$f"
  done
  return 0
}
# Read whole first: an awk that stops at its match would end sources by SIGPIPE.
listed="$(sources)"
mirror="$(awk '$2 == "bookworm" && !n++ {print $1}' <<<"$listed")"
security="$(awk '$2 == "bookworm-security" && !n++ {print $1}' <<<"$listed")"
updates="$(awk -v m="$mirror" '$1 == m && $2 == "bookworm-updates" && !n++ {print "bookworm-updates"}' <<<"$listed")"
[[ -n $mirror ]] || fail "no Debian archive for bookworm in /etc/apt/sources.list*"

commit="$(git -C "$checkout" rev-parse --short HEAD)" || fail "$checkout is not a git checkout"
[[ -z "$(git -C "$checkout" status --porcelain --untracked-files=no)" ]] ||
  say "warning: uncommitted changes in $checkout are not part of the check (HEAD is)"

cache="${FOLHA_FRESH_CACHE:-/var/cache/folha-fresh-check}"
mkdir -p "$cache/archives/partial" "$cache/debootstrap"
stamp="$(date -u +%Y%m%dT%H%M%SZ)"
logs="$cache/logs/$stamp"
mkdir -p "$logs"
# The logs of the last ten checks are kept.
ls -1d "$cache"/logs/*/ | head -n -10 | xargs -r rm -rf
work="$(mktemp -d "${TMPDIR:-/var/tmp}/folha-fresh.XXXXXX")"
sys="$work/root"
step=""
started=$SECONDS

# The steps' mounts live in their own namespaces, so nothing should be mounted
# under the root here; if something is (a step killed halfway), unmount it, and
# never remove files through a mount.
cleanup() {
  local status=$? m
  for m in $(awk -v w="$work/" 'index($5, w) == 1 {print $5}' /proc/self/mountinfo | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
  if awk -v w="$work/" 'index($5, w) == 1 {found=1} END {exit !found}' /proc/self/mountinfo; then
    say "still mounted under $work: left in place"
  else
    rm -rf --one-file-system "$work"
  fi
  if ((status != 0)); then
    say "FAILED at step: ${step:-setting up} (commit $commit; logs in $logs)"
  fi
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# run_step NAME LOG COMMAND...: runs the command with its output in LOG; on
# failure shows the end of LOG and names the step.
run_step() {
  local name="$1" log="$2" t0=$SECONDS
  shift 2
  step="$name"
  say "$name ..."
  if ! "$@" >"$log" 2>&1; then
    tail -60 "$log" >&2
    say "$name: failed after $((SECONDS - t0)) s (whole log: $log)"
    exit 1
  fi
  say "$name: done in $((SECONDS - t0)) s"
}

# in_root [--no-net] COMMAND: COMMAND (a bash line) as root inside the root, in
# /srv/folha, with a clean environment and no display.
in_root() {
  local net=() lo=""
  if [[ $1 == --no-net ]]; then net=(--net) lo=1; shift; fi
  local envs=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb)
  [[ -n ${FOLHA_JOBS:-} ]] && envs+=("FOLHA_JOBS=$FOLHA_JOBS")
  [[ -n ${FOLHA_SKIP_SANITIZE:-} ]] && envs+=("FOLHA_SKIP_SANITIZE=$FOLHA_SKIP_SANITIZE")
  # Each test process leaves its result here (GoogleTest numbers the files).
  envs+=("GTEST_OUTPUT=xml:$gtest_results/")
  unshare --pid --fork --mount --propagation private "${net[@]}" -- bash -euc '
    sys="$1" cache="$2" lo="$3"; shift 3
    mount -t proc proc "$sys/proc"
    mkdir -p "$sys/dev/pts" "$sys/dev/shm"
    mount --bind /dev/pts "$sys/dev/pts"
    mount -t tmpfs -o mode=1777 tmpfs "$sys/dev/shm"
    mount --bind "$cache/archives" "$sys/var/cache/apt/archives"
    [[ -z $lo ]] || ip link set lo up
    exec chroot "$sys" /usr/bin/env -i "$@"' bash "$sys" "$cache" "$lo" "${envs[@]}" \
    /bin/bash -c "cd /srv/folha && $1"
}

gtest_results=/var/tmp/folha-gtest

# 1. The minimal root, from the cache when a fresh one is there.
key="$(printf '%s\n' "$mirror" bookworm minbase "$(debootstrap --version)" | sha256sum | cut -c1-16)"
base="$cache/base-$key.tar.gz"
if [[ -f $base && -n "$(find "$base" -mtime -7)" ]]; then
  run_step "unpacking the debootstrap root from $base" "$logs/debootstrap.log" \
    tar -C "$work" --numeric-owner -xzf "$base"
else
  make_base() {
    unshare --mount --propagation private -- \
      debootstrap --variant=minbase --cache-dir="$cache/debootstrap" bookworm "$sys" "$mirror" &&
      tar -C "$work" --numeric-owner --one-file-system -czf "$base.$$.tmp" root && mv "$base.$$.tmp" "$base"
  }
  rm -f "$cache"/base-*.tar.gz
  run_step "debootstrap --variant=minbase bookworm from $mirror" "$logs/debootstrap.log" make_base
fi

# 2. The archive's other suites as apt uses them here, no service starts from
#    package scripts (the root shares this machine's ports while installing),
#    name resolution, and the checkout.
prepare() {
  rm -f "$sys/etc/apt/sources.list"
  {
    printf 'Types: deb\nURIs: %s\nSuites: bookworm %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$mirror" "$updates"
    [[ -n $security ]] &&
      printf '\nTypes: deb\nURIs: %s\nSuites: bookworm-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$security"
    true
  } >"$sys/etc/apt/sources.list.d/debian.sources"
  printf '#!/bin/sh\nexit 101\n' >"$sys/usr/sbin/policy-rc.d"
  chmod 755 "$sys/usr/sbin/policy-rc.d"
  cp -L /etc/resolv.conf "$sys/etc/resolv.conf"
  mkdir -p "$sys/srv/folha"
  git -C "$checkout" archive HEAD | tar -x -C "$sys/srv/folha"
  cat "$sys/etc/apt/sources.list.d/debian.sources"
  ls "$sys/srv/folha/scripts/packages.d"
}
run_step "copying commit $commit into the root" "$logs/prepare.log" prepare

# 3. The run command, with no display: it must write the report as a PDF.
pdf=/root/.local/share/folha-demo/inventario.pdf
run_step "run command: scripts/run.sh" "$logs/run.log" in_root "scripts/run.sh"
check_pdf() {
  local f="$sys$pdf"
  [[ -s $f ]] || { echo "no report at $pdf"; return 1; }
  grep -q "^Report written: $pdf\$" "$logs/run.log" || { echo "the run command did not say it wrote $pdf"; return 1; }
  [[ "$(head -c 5 "$f")" == "%PDF-" ]] || { echo "$pdf does not start as a PDF"; return 1; }
  [[ "$(tail -c 32 "$f")" == *%%EOF* ]] || { echo "$pdf has no end-of-file marker"; return 1; }
  if command -v qpdf >/dev/null; then qpdf --check "$f"; fi
  ls -l "$f"
}
run_step "checking $pdf" "$logs/pdf.log" check_pdf

# 4. The test command: its packages first (they need the network), then the
#    command itself without one.
run_step "test packages: scripts/setup.sh test" "$logs/setup-test.log" in_root "scripts/setup.sh test"
run_step "test command: scripts/test.sh" "$logs/test.log" in_root --no-net "scripts/test.sh"
if ! command -v qpdf >/dev/null; then
  run_step "checking $pdf with qpdf" "$logs/pdf-qpdf.log" in_root "qpdf --check $pdf"
fi

# 5. A root made by the scripts alone has everything the tests use, so a test
#    that skipped there depends on something the scripts do not give.
#    ctest names the skipped tests it ran one by one; the result files name those
#    inside the programs it runs whole (the PostgreSQL and CUPS ones).
skipped() {
  local list
  list="$({
    sed -nE 's/^[[:space:]]+[0-9]+ - (.*) \(Skipped\)$/\1/p' "$logs/test.log"
    cat "$sys$gtest_results"/*.xml 2>/dev/null | grep -E '<testcase [^>]*result="skipped"' |
      sed -E 's/.* name="([^"]*)".*classname="([^"]*)".*/\2.\1/'
  } | sort -u)"
  [[ -z $list ]] || { echo "tests that skipped in the fresh root:"; echo "$list"; return 1; }
  echo "no test skipped ($(ls "$sys$gtest_results" | wc -l) result files)"
}
run_step "looking for skipped tests" "$logs/skipped.log" skipped

step=""
grep -E 'tests passed|tests failed' "$logs/test.log" | sed 's/^/  /' >&2 || true
say "passed on $(date -u '+%Y-%m-%d %H:%M UTC') in $(((SECONDS - started) / 60)) min: commit $commit," \
  "the run command wrote a valid PDF and the test command passed (logs in $logs)"
