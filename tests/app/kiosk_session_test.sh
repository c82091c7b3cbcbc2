#!/usr/bin/env bash
# The kiosk session script under a real X server (Xvfb): memora, ended by Escape on its card wait
# screen as anyone at the screen can, is started again; a board that fails at every start is
# started no more than the limit in a row, and the session itself stays (a display manager would
# otherwise log in again at once, in a loop).
#
# usage: kiosk_session_test.sh <session script> <memora> <memora-initdb>
set -euo pipefail
session=$1 memora=$2 initdb=$3

fail() { echo "kiosk_session_test: $*" >&2; exit 1; }
scratch=$(mktemp -d)
xvfb=""
session_pid=""
cleanup() {
  if [ -n "$session_pid" ]; then
    pkill -TERM -P "$session_pid" 2>/dev/null || true
    kill "$session_pid" 2>/dev/null || true
    wait "$session_pid" 2>/dev/null || true
  fi
  pkill -TERM -f "^$scratch/" 2>/dev/null || true
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; }
  rm -rf "$scratch"
}
trap cleanup EXIT

# A display of our own. -noreset: the session sets the screen saver before memora connects, and a
# server whose last client leaves forgets its settings (under a display manager, which stays
# connected, that never happens).
for display in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=":$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"

# Counts the lines of a log file (0 when there is none yet).
lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
# Waits up to $2 tenths of a second until the log $1 has at least $3 lines.
wait_lines() {
  for _ in $(seq "$2"); do [ "$(lines "$1")" -ge "$3" ] && return 0; sleep 0.1; done
  return 1
}
start_session() {
  env MEMORA_KIOSK_PROGRAM="$1" MEMORA_KIOSK_PAUSE=0.2 MEMORA_KIOSK_LIMIT=3 MEMORA_KIOSK_QUICK=30 \
    MEMORA_KIOSK_BLANK=300 "$session" 2>>"$scratch/session.log" &
  session_pid=$!
}
stop_session() {
  pkill -TERM -P "$session_pid" 2>/dev/null || true
  kill "$session_pid" 2>/dev/null || true
  wait "$session_pid" 2>/dev/null || true
  session_pid=""
}

echo "-- the screen saver timeout is set"
start_session /bin/false
wait_lines "$scratch/session.log" 100 1 || fail "the session logged nothing"
xset q | grep -q "timeout:  300" || fail "screen saver: $(xset q | grep timeout)"
stop_session

echo "-- memora ended by Escape comes back"
# The real program in an installation of its own (a base directory beside a copy of its bin/),
# with an administrator, so that it starts at the card wait screen.
mkdir -p "$scratch/base/bin"
cp "$memora" "$initdb" "$scratch/base/bin/"
"$scratch/base/bin/memora-initdb" --card sim >/dev/null
password=$(sed -n 's/^password=//p' "$scratch/base/memora.conf")
sqlcipher "$scratch/base/data/memora.mdb" "PRAGMA key = '$password';" \
  "INSERT INTO user (user_id, user_name, order_id, kengen) VALUES ('0123456789ABCDEF', 'Admin', 1, 'M');" >/dev/null
# Each start is logged with its process id, which is then memora's own.
cat >"$scratch/board" <<WRAPPER
#!/bin/sh
echo \$\$ >>"$scratch/starts"
exec "$scratch/base/bin/memora"
WRAPPER
chmod +x "$scratch/board"
start_session "$scratch/board"
for round in 1 2; do
  wait_lines "$scratch/starts" 300 "$round" || fail "memora was not started (round $round)"
  pid=$(sed -n "${round}p" "$scratch/starts")
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name "ユーザ確認画面" | head -n 1) ||
    fail "no card wait screen from memora $pid"
  xdotool windowfocus "$window" key Escape
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$pid" 2>/dev/null || fail "Escape did not end memora"
done
wait_lines "$scratch/starts" 300 3 || fail "memora was not started again after the second Escape"
kill -0 "$session_pid" || fail "the session ended"
stop_session

echo "-- a board that fails at start is not restarted past the limit"
cat >"$scratch/failing" <<WRAPPER
#!/bin/sh
echo start >>"$scratch/failing-starts"
exit 1
WRAPPER
chmod +x "$scratch/failing"
start_session "$scratch/failing"
wait_lines "$scratch/failing-starts" 100 3 || fail "the failing board was not started three times"
sleep 2
[ "$(lines "$scratch/failing-starts")" -eq 3 ] || fail "started $(lines "$scratch/failing-starts") times, the limit is 3"
kill -0 "$session_pid" || fail "the session ended instead of waiting"
# Its notice is on the screen, waiting for someone to ask for another try.
timeout 10 xdotool search --sync --onlyvisible --class xmessage >/dev/null || fail "no notice on the screen"
stop_session
echo "kiosk_session_test: passed"
