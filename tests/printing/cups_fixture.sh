#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A private CUPS server with one cups-pdf queue, for the printing tests.
#
#   cups_fixture.sh start DIR [WATCH_PID]   start cupsd in DIR (created when missing)
#   cups_fixture.sh stop DIR                stop it and remove what it put outside DIR
#
# Everything lives in DIR: configuration, spool, logs, the local socket and the PDF
# output. The server listens only on DIR/cups.sock, so clients reach it with
# CUPS_SERVER=DIR/cups.sock and no other printer on the machine is seen or touched.
# After start, DIR/env holds the lines CUPS_SERVER=..., QUEUE=..., OUT=..., PAGELOG=..., PPD=...
# With WATCH_PID, a watcher stops the server when that process ends, so a test
# that crashes does not leave cupsd running. Runs as root (cups-pdf's backend only
# runs as root); exits with 77 without root, and fails when the packages of
# scripts/packages.d/test-printing.txt are missing.
set -euo pipefail

cmd="${1:-}"
dir="${2:-}"
[[ -n "$cmd" && -n "$dir" ]] || { echo "usage: $0 start|stop DIR [WATCH_PID]" >&2; exit 2; }

# cups-pdf picks a per-queue configuration from /etc/cups by the name in its URI;
# the queue name is derived from DIR so that fixtures running side by side differ.
queue_of() { echo "FolhaTest_$(basename "$1" | tr -c 'A-Za-z0-9_\n' '_')"; }

# Running, and not a zombie waiting for a parent that does not reap it.
alive() { [[ -r "/proc/$1/stat" ]] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null; }

stop() {
  local d="$1" q pid
  q="$(queue_of "$d")"
  if [[ -f "$d/cupsd.pid" ]]; then
    pid="$(cat "$d/cupsd.pid")"
    # Only the cupsd we started: its command line names our configuration file.
    if [[ -n "$pid" ]] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$d/cupsd.conf"; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 50); do alive "$pid" || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$d/cupsd.pid"
  fi
  if [[ -f "$d/watcher.pid" ]]; then
    pid="$(cat "$d/watcher.pid")"
    if [[ -n "$pid" && "$pid" != "$$" ]] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "cups_fixture"; then
      kill -TERM "$pid" 2>/dev/null || true
    fi
    rm -f "$d/watcher.pid"
  fi
  rm -f "/etc/cups/cups-pdf-$q.conf"
}

case "$cmd" in
  stop)
    stop "$dir"
    exit 0
    ;;
  start) ;;
  *) echo "unknown command: $cmd" >&2; exit 2 ;;
esac

watch_pid="${3:-}"
[[ $(id -u) -eq 0 ]] || { echo "cups fixture: needs root" >&2; exit 77; }
missing="cups or cups-pdf missing (scripts/packages.d/test-printing.txt)"
[[ -x /usr/sbin/cupsd && -x /usr/lib/cups/backend/cups-pdf ]] || { echo "cups fixture: $missing" >&2; exit 2; }
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[[ -f "$ppd" ]] || { echo "cups fixture: $ppd missing: $missing" >&2; exit 2; }

mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
stop "$dir"  # safe to run again over a previous fixture in the same place
queue="$(queue_of "$dir")"
sock="$dir/cups.sock"
(( ${#sock} < 100 )) || { echo "cups fixture: socket path too long: $sock" >&2; exit 2; }

rm -rf "$dir/etc" "$dir/spool" "$dir/cache" "$dir/state" "$dir/tmp" "$dir/log" "$dir/cups-pdf-spool"
mkdir -p "$dir/etc/ppd" "$dir/etc/ssl" "$dir/spool/tmp" "$dir/cache" "$dir/state/certs" "$dir/log" "$dir/out" "$dir/cups-pdf-spool"
chmod 755 "$dir" "$dir/etc" "$dir/etc/ppd" "$dir/cache" "$dir/state" "$dir/log"
chmod 700 "$dir/etc/ssl" "$dir/cups-pdf-spool"
chmod 711 "$dir/state/certs"
chmod 710 "$dir/spool"
chmod 1770 "$dir/spool/tmp"
chgrp lp "$dir/spool" "$dir/spool/tmp" 2>/dev/null || true
chmod 755 "$dir/out"
rm -f "$dir"/out/*.pdf

cat >"$dir/cupsd.conf" <<EOF
Listen $sock
LogLevel warn
PageLogFormat %p %u %j %T %P %C %{job-name}
Browsing No
WebInterface No
DefaultAuthType None
PreserveJobHistory Yes
PreserveJobFiles No
MaxJobs 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
# A queue of this policy takes a job and refuses its document, which the server
# answers only after the whole document has come (a test adds such a queue).
<Policy refuse-documents>
  <Limit Send-Document Send-URI>
    AuthType Basic
    Require user folha-nobody
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

cat >"$dir/cups-files.conf" <<EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
FileDevice No
User lp
Group lp
SystemGroup root
EOF
touch "$dir/log/page_log"

cat >"/etc/cups/cups-pdf-$queue.conf" <<EOF
Out $dir/out
Spool $dir/cups-pdf-spool
AnonDirName $dir/out
Log $dir/log
LogType 1
Grp root
EOF

cp "$dir/cupsd.conf" "$dir/etc/cupsd.conf"
# setsid: the server is not in the caller's process group, so job control in the
# caller does not signal it; the pid file is what stop uses.
setsid /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" \
  </dev/null >>"$dir/log/cupsd.out" 2>&1 &
echo $! >"$dir/cupsd.pid"

export CUPS_SERVER="$sock"
ok=0
for _ in $(seq 100); do
  if [[ -S "$sock" ]] && lpstat -r >/dev/null 2>&1; then ok=1; break; fi
  alive "$(cat "$dir/cupsd.pid")" || break
  sleep 0.1
done
if (( ! ok )); then
  echo "cups fixture: cupsd did not start" >&2
  cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null >&2 || true
  stop "$dir"
  exit 1
fi

if ! lpadmin -p "$queue" -E -v "cups-pdf:/$queue" -P "$ppd" -o printer-error-policy=abort-job; then
  echo "cups fixture: could not add the queue" >&2
  stop "$dir"
  exit 1
fi
lpadmin -d "$queue"
cupsenable "$queue"
cupsaccept "$queue"

printf 'CUPS_SERVER=%s\nQUEUE=%s\nOUT=%s\nPAGELOG=%s\nPPD=%s\n' "$sock" "$queue" "$dir/out" "$dir/log/page_log" "$ppd" >"$dir/env"

if [[ -n "$watch_pid" ]]; then
  # Closes its inherited output so a caller reading our output is not held open.
  nohup bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; exec "$2" stop "$3"' \
    cups_fixture "$watch_pid" "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" "$dir" \
    </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/watcher.pid"
fi
cat "$dir/env"
