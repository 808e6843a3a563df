# SPDX-License-Identifier: GPL-3.0-or-later
# What the server fixtures beside this file share; sourced by them, not run.

# wait_gone PID TENTHS: true once process PID is gone, false if it is still
# there after TENTHS tenths of a second.
wait_gone() {
  local _
  for _ in $(seq "$2"); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$1" 2>/dev/null
}

# end_process PID TENTHS: asks process PID to end and waits for it as long;
# one that is still there then is killed.
end_process() {
  kill "$1" 2>/dev/null || return 0
  wait_gone "$1" "$2" || kill -9 "$1" 2>/dev/null || true
}
