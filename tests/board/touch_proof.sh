#!/usr/bin/env bash
# The terminal under Xvfb, touched like a player: chips onto 17, the split
# 17/20, the top column and red; follows one game and takes screenshots of
# bets open, bets closed, the win display and the fade.
#
# Everything it talks to is its own: a fresh central and jackpot database
# (files rt_t_<pid>_*.fdb, dropped at the end, or by the test support's
# orphan sweep when the script is killed), a game master on an ephemeral
# port, its own X display and temp folder.  The whole run is bounded
# (RT_PROOF_SECONDS, default 240) and every process it started is ended.
#
# Usage: tests/board/touch_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/proof)
# Exit 77 (skipped) when the terminal, the game master, the X tools or the
# database server are missing.
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD_DIR=${1:-${RT_BUILD_DIR:-build}}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
. scripts/env.sh >/dev/null
BIN=$BUILD_DIR/src/app/roulette_terminal
SIM=$BUILD_DIR/sim/gamemaster
OUT=${RT_PROOF_DIR:-$BUILD_DIR/proof}
DEADLINE=$((SECONDS + ${RT_PROOF_SECONDS:-240}))
FB=${RT_FB_HOST:-127.0.0.1}

skip() { echo "touch_proof: $*; skipped"; exit 77; }
[ -x "$BIN" ] || skip "terminal not built ($BIN)"
[ -x "$SIM" ] || skip "game master not built ($SIM)"
for tool in Xvfb xdotool import python3 isql-fb; do
  command -v "$tool" >/dev/null || skip "$tool missing"
done
[ -n "${ISC_USER:-}" ] && [ -n "${ISC_PASSWORD:-}" ] || skip "no database credentials"
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/rt_touch_proof.XXXXXX)

CENTRAL=$RT_FB_DATA_DIR/rt_t_$$_1_proof.fdb
JACKPOT=$RT_FB_DATA_DIR/rt_t_$$_2_proof.fdb
XVFB_PID="" TERM_PID="" SIM_PID="" DBS=0

stop_pid() {  # stop_pid PID: TERM, up to 5 s, then KILL
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}
drop_db() {
  printf "CONNECT '%s:%s';\nDROP DATABASE;\n" "$FB" "$1" | timeout 60 isql-fb -q >/dev/null 2>&1 || true
}
cleanup() {
  stop_pid "$TERM_PID"
  stop_pid "$SIM_PID"
  stop_pid "$XVFB_PID"
  if [ $DBS -eq 1 ]; then drop_db "$CENTRAL"; drop_db "$JACKPOT"; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

left() { echo $((DEADLINE - SECONDS)); }
sql() {  # sql TEXT: runs the statements on the proof's central database
  printf '%s\nCOMMIT;\n' "$1" | timeout 30 isql-fb -q "$FB:$CENTRAL"
}

# the proof's own databases, made from the same scripts as the stand-ins
DBS=1
if ! RT_CENTRAL_DB=$CENTRAL RT_JACKPOT_DB=$JACKPOT timeout 200 bash db/create.sh >"$WORK/create.out" 2>&1; then
  # A server that is there but slow is not a reason to skip: only a missing client is.
  if grep -q -i -E 'not installed' "$WORK/create.out"; then skip "database client not installed"; fi
  echo "touch_proof: creating the databases failed:"; tail -5 "$WORK/create.out"; exit 1
fi

# its own game master on an ephemeral port
"$SIM" --port 0 --db "$FB:$CENTRAL" --jackpot-db "$FB:$JACKPOT" --quiet-polls \
  >"$WORK/sim.out" 2>"$OUT/gamemaster.err" </dev/null &
SIM_PID=$!
PORT=""
for _ in $(seq 100); do
  PORT=$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$WORK/sim.out" | head -n1)
  [ -n "$PORT" ] && break
  kill -0 "$SIM_PID" 2>/dev/null || break
  sleep 0.1
done
[ -n "$PORT" ] || { echo "touch_proof: the game master did not start"; exit 1; }
sql "UPDATE CONFIGURATION SET STR_VALUE = '$PORT', NUM_VALUE = $PORT WHERE CLIENT_IP = '192.168.0.0' AND ATTR_NAME = 'RPC_PORT_RNG1';" \
  >"$WORK/port.out" 2>&1 || { echo "touch_proof: port row not written"; exit 1; }
# The proof plays at the first denomination: no selector over the board at start.
sql "UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, AUTHOR) VALUES ('${CLIENT_IP:-192.168.0.1}', 'ALLOW_DENOMINATION_SELECT_WHILE_PLAYING', 1, '1', 0, 'PROOF') MATCHING (CLIENT_IP, ATTR_NAME);" \
  >>"$WORK/port.out" 2>&1 || { echo "touch_proof: denomination row not written"; exit 1; }

rpc() {  # rpc METHOD [int args...] -> prints the answer
  timeout 5 python3 - "$PORT" "$@" <<'PY'
import sys, xmlrpc.client
s = xmlrpc.client.ServerProxy("http://127.0.0.1:%s/RPC2" % sys.argv[1])
args = [int(a) for a in sys.argv[3:]]
print(getattr(s, sys.argv[2])(*args))
PY
}
phase() { rpc GetGameState 2>/dev/null | python3 -c 'import sys,ast; print(ast.literal_eval(sys.stdin.read())[0])' 2>/dev/null || echo -1; }

. "$ROOT/tests/support/xvfb.sh"
xvfb_start "$WORK" || { echo "touch_proof: Xvfb did not start"; exit 1; }

# the terminal: station 1 of the proof's database, its game master, own folders
export RT_BUILD_DIR="$BUILD_DIR"
export DB_PATH=$CENTRAL RT_CLOCK_PORT=$PORT RT_RUN_DIR=$WORK
export OLD_GAMES_DIR=$WORK/history LOG_FILENAME=$WORK/terminal.log
unset SDL_VIDEODRIVER SDL_AUDIODRIVER
export SDL_AUDIODRIVER=dummy
. scripts/terminal-env.sh
"$BIN" >"$OUT/terminal.out" 2>&1 &
TERM_PID=$!

shot() { import -window root "$OUT/$1.png" && echo "touch_proof: $OUT/$1.png"; }
touch_at() {  # screen x, y: one press and release
  timeout 10 xdotool mousemove --sync "$1" "$2" mousedown 1
  sleep 0.15
  timeout 10 xdotool mouseup 1
  sleep 0.3
}
wait_phase() {  # wait_phase SECONDS PHASES...
  local limit=$1; shift
  [ "$limit" -gt "$(left)" ] && limit=$(left)
  local end=$((SECONDS + limit)) p=-1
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
sql "SELECT RESULT FROM C_MONEY_IN('$CLIENT_IP', 0, 2004, 20, 1);" >"$OUT/payin.out" 2>&1 ||
  { echo "touch_proof: pay-in failed"; exit 1; }

# the terminal starts, registers and shows the board; a fresh betting time
sleep 10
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
# the four touches became this station's chips, saved at bets close
SAVED=$(sql "SET HEADING OFF; SELECT 'CELLS=' || COUNT(*) FROM BETS_HISTORY WHERE CLIENT_IP = '$CLIENT_IP' AND X12Y3 > 0 AND X13Y3 > 0 AND X25Y1 > 0 AND X15Y7 > 0;" 2>&1 |
        sed -n 's/.*CELLS=\([0-9]*\).*/\1/p' | head -n1)
[ "${SAVED:-0}" -ge 1 ] || { echo "touch_proof: the touched cells are not among the saved bets"; exit 1; }
echo "touch_proof: done"
