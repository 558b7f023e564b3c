#!/usr/bin/env bash
# The terminal under Xvfb against the stand-ins: touches chips onto 17, the
# split 17/20, the top column and red, follows one game and takes screenshots
# of bets open, bets closed, the win display and the fade.
# Usage: tests/board/touch_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/proof)
# Exit 77 (skipped) when the terminal is not built or the stand-ins do not run.
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD_DIR=${1:-${RT_BUILD_DIR:-build}}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
. scripts/env.sh
BIN=$BUILD_DIR/src/app/roulette_terminal
OUT=${RT_PROOF_DIR:-$BUILD_DIR/proof}
PORT=${RT_GAMEMASTER_PORT:-6666}

if [ ! -x "$BIN" ]; then echo "touch_proof: terminal not built ($BIN)"; exit 77; fi
for tool in Xvfb xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "touch_proof: $tool missing"; exit 77; }
done

rpc() {  # rpc METHOD [int args...] -> prints the answer
  timeout 5 python3 - "$PORT" "$@" <<'PY'
import sys, xmlrpc.client
s = xmlrpc.client.ServerProxy("http://127.0.0.1:%s/RPC2" % sys.argv[1])
args = [int(a) for a in sys.argv[3:]]
print(getattr(s, sys.argv[2])(*args))
PY
}
phase() { rpc GetGameState 2>/dev/null | python3 -c 'import sys,ast; print(ast.literal_eval(sys.stdin.read())[0])' 2>/dev/null || echo -1; }

if ! rpc GetTimestamp >/dev/null 2>&1; then echo "touch_proof: game master not answering on $PORT"; exit 77; fi
mkdir -p "$OUT"

# a free display
N=90
while [ -e /tmp/.X$N-lock ] && [ $N -lt 140 ]; do N=$((N + 1)); done
export DISPLAY=:$N
XVFB_PID=""
TERM_PID=""
cleanup() {
  [ -n "$TERM_PID" ] && kill -TERM "$TERM_PID" 2>/dev/null && sleep 2 && kill -KILL "$TERM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill -TERM "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

export RT_BUILD_DIR="$BUILD_DIR"
if [ -r scripts/terminal-env.sh ]; then . scripts/terminal-env.sh; fi
"$BIN" >"$OUT/terminal.out" 2>&1 &
TERM_PID=$!

shot() { import -window root "$OUT/$1.png" && echo "touch_proof: $OUT/$1.png"; }
touch_at() {  # screen x, y: one press and release
  xdotool mousemove --sync "$1" "$2" mousedown 1
  sleep 0.15
  xdotool mouseup 1
  sleep 0.3
}
wait_phase() {  # wait_phase SECONDS PHASES...
  local limit=$1; shift
  local end=$((SECONDS + limit)) p
  while [ $SECONDS -lt $end ]; do
    kill -0 "$TERM_PID" 2>/dev/null || { echo "touch_proof: the terminal ended"; return 1; }
    p=$(phase)
    for want in "$@"; do [ "$p" = "$want" ] && return 0; done
    sleep 0.3
  done
  echo "touch_proof: phase $* not reached (last $p)"
  return 1
}

# the player's credit: EUR 20 booked like a bank note of the station
pay_in() {
  command -v isql-fb >/dev/null || return 1
  printf "SELECT RESULT FROM C_MONEY_IN('%s', 0, 2004, 20, 1);\nCOMMIT;\n" "$CLIENT_IP" |
    timeout 20 isql-fb -q "${RT_FB_HOST:-127.0.0.1}:$RT_CENTRAL_DB" >"$OUT/payin.out" 2>&1
}

# the terminal starts, registers and shows the board; a fresh betting time
sleep 15
pay_in || echo "touch_proof: no pay-in (isql-fb missing or failed)"
sleep 5
wait_phase 120 21 22 || exit 1
sleep 3
rpc SimNextWinNumber 17 >/dev/null
touch_at 598 381      # number 17
touch_at 642 381      # split 17/20
touch_at 1219 278     # top column
touch_at 556 689      # red
sleep 1
shot 1-bets-open
rpc SimAdvance >/dev/null; rpc SimAdvance >/dev/null   # to the end of the betting time
wait_phase 60 30 31 || exit 1
sleep 1.5
shot 2-bets-closed
wait_phase 60 35 || exit 1
sleep 1.5
shot 3-win
sleep 0.5
shot 4-fade
for f in 1-bets-open 2-bets-closed 3-win 4-fade; do
  [ -s "$OUT/$f.png" ] || { echo "touch_proof: $f missing"; exit 1; }
done
if cmp -s "$OUT/1-bets-open.png" "$OUT/3-win.png"; then echo "touch_proof: the screen did not change"; exit 1; fi
echo "touch_proof: done"
