#!/usr/bin/env bash
# The terminal under Xvfb with a MicroTouch controller simulator on a
# pseudo-terminal as its touch screen: a touch of the simulated controller
# places a chip on 17 (saved with the station's bets at bets close), then F7
# runs the touch calibration end to end: the two targets touched on the
# controller, the new calibration saved from the Save key of the
# confirmation screen, and the four values found in the station's
# parameters.  Screenshots of each screen.
#
# Everything it talks to is its own: a fresh central and jackpot database
# (files rt_t_<pid>_*.fdb, dropped at the end, or by the test support's
# orphan sweep when the script is killed), a game master on an ephemeral
# port, its own X display and temp folder.  The whole run is bounded
# (RT_PROOF_SECONDS, default 240) and every process it started is ended.
#
# Usage: tests/devices/touch_sim_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/proof)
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
OUT=${RT_PROOF_DIR:-$BUILD_DIR/proof/touch_sim}
DEVSIM=$BUILD_DIR/sim/devices/rt_devsim
DEADLINE=$((SECONDS + ${RT_PROOF_SECONDS:-300}))
FB=${RT_FB_HOST:-127.0.0.1}

skip() { echo "touch_sim_proof: $*; skipped"; exit 77; }
[ -x "$BIN" ] || skip "terminal not built ($BIN)"
[ -x "$SIM" ] || skip "game master not built ($SIM)"
[ -x "$DEVSIM" ] || skip "device simulator not built ($DEVSIM)"
for tool in Xvfb xdotool import python3 isql-fb; do
  command -v "$tool" >/dev/null || skip "$tool missing"
done
[ -n "${ISC_USER:-}" ] && [ -n "${ISC_PASSWORD:-}" ] || skip "no database credentials"
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/rt_touch_sim_proof.XXXXXX)

CENTRAL=$RT_FB_DATA_DIR/rt_t_$$_1_proof.fdb
JACKPOT=$RT_FB_DATA_DIR/rt_t_$$_2_proof.fdb
XVFB_PID="" TERM_PID="" SIM_PID="" DEV_PID="" DBS=0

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
  exec 5>&- 2>/dev/null
  stop_pid "$DEV_PID"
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
  if grep -q -i -E 'not installed' "$WORK/create.out"; then skip "database client not installed"; fi
  echo "touch_sim_proof: creating the databases failed:"; tail -5 "$WORK/create.out"; exit 1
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
[ -n "$PORT" ] || { echo "touch_sim_proof: the game master did not start"; exit 1; }
sql "UPDATE CONFIGURATION SET STR_VALUE = '$PORT', NUM_VALUE = $PORT WHERE CLIENT_IP = '192.168.0.0' AND ATTR_NAME = 'RPC_PORT_RNG1';" \
  >"$WORK/port.out" 2>&1 || { echo "touch_sim_proof: port row not written"; exit 1; }

rpc() {  # rpc METHOD [int args...] -> prints the answer
  timeout 5 python3 - "$PORT" "$@" <<'PY'
import sys, xmlrpc.client
s = xmlrpc.client.ServerProxy("http://127.0.0.1:%s/RPC2" % sys.argv[1])
args = [int(a) for a in sys.argv[3:]]
print(getattr(s, sys.argv[2])(*args))
PY
}
phase() { rpc GetGameState 2>/dev/null | python3 -c 'import sys,ast; print(ast.literal_eval(sys.stdin.read())[0])' 2>/dev/null || echo -1; }

# the touch controller: a MicroTouch simulator on a pseudo-terminal, fed through a fifo
mkfifo "$WORK/devsim.in"
"$DEVSIM" microtouch 1280 1024 <"$WORK/devsim.in" >"$WORK/devsim.out" 2>&1 &
DEV_PID=$!
exec 5>"$WORK/devsim.in"
PTY=""
for _ in $(seq 100); do
  PTY=$(sed -n 's/^PTY \(.*\)$/\1/p' "$WORK/devsim.out" | head -n1)
  [ -n "$PTY" ] && break
  sleep 0.1
done
[ -n "$PTY" ] || { echo "touch_sim_proof: the device simulator did not start"; exit 1; }
STATION=192.168.0.1
param() {  # param NAME NUMBER TEXT: the station's row
  sql "UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE) VALUES ('$STATION', '$1', $2, '$3') MATCHING (CLIENT_IP, ATTR_NAME);" \
    >>"$WORK/params.out" 2>&1 || { echo "touch_sim_proof: parameter $1 not written"; exit 1; }
}
# the proof plays at the first denomination: no selector over the board at start
param ALLOW_DENOMINATION_SELECT_WHILE_PLAYING 1 1
param TOUCH_TYPE 69632 69632
param TOUCH_PORT 0 "$PTY"
# a stored calibration a little off the controller's own (touches land some
# pixels away from where they are made), so that a saved new one shows
param TOUCH_CALIB_1X 2100 2100
param TOUCH_CALIB_1Y 14200 14200
param TOUCH_CALIB_2X 14250 14250
param TOUCH_CALIB_2Y 2150 2150
dev() { echo "$*" >&5; sleep 0.4; }

. "$ROOT/tests/support/xvfb.sh"
xvfb_start "$WORK" || { echo "touch_sim_proof: Xvfb did not start"; exit 1; }

# the terminal: station 1 of the proof's database, its game master, own folders
export RT_BUILD_DIR="$BUILD_DIR"
export DB_PATH=$CENTRAL RT_CLOCK_PORT=$PORT RT_RUN_DIR=$WORK
export OLD_GAMES_DIR=$WORK/history LOG_FILENAME=$WORK/terminal.log
unset SDL_VIDEODRIVER SDL_AUDIODRIVER
export SDL_AUDIODRIVER=dummy
. scripts/terminal-env.sh
"$BIN" >"$OUT/terminal.out" 2>&1 &
TERM_PID=$!

shot() { import -window root "$OUT/$1.png" && echo "touch_sim_proof: $OUT/$1.png"; }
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
    kill -0 "$TERM_PID" 2>/dev/null || { echo "touch_sim_proof: the terminal ended"; return 1; }
    p=$(phase)
    for want in "$@"; do [ "$p" = "$want" ] && return 0; done
    sleep 0.3
  done
  echo "touch_sim_proof: phase $* not reached (last $p)"
  return 1
}

# the player's credit: EUR 20 booked like a bank note of the station
sql "SELECT RESULT FROM C_MONEY_IN('$CLIENT_IP', 0, 2004, 20, 1);" >"$OUT/payin.out" 2>&1 ||
  { echo "touch_sim_proof: pay-in failed"; exit 1; }

sleep 10
wait_phase 120 21 22 || exit 1
grep -q "Loading Microtouch" "$WORK/terminal.log" 2>/dev/null || grep -q "microtouchdrv" "$OUT/terminal.out" ||
  { echo "touch_sim_proof: the touch driver did not start"; exit 1; }
sleep 3
rpc SimNextWinNumber 17 >/dev/null
dev tap 598 381       # number 17, touched on the simulated controller
sleep 1
shot 1-touch-bet
rpc SimAdvance >/dev/null; rpc SimAdvance >/dev/null   # to the end of the betting time
wait_phase 60 30 31 || exit 1
sleep 2
SAVED=$(sql "SET HEADING OFF; SELECT 'CELLS=' || COUNT(*) FROM BETS_HISTORY WHERE CLIENT_IP = '$CLIENT_IP' AND X12Y3 > 0;" 2>&1 |
        sed -n 's/.*CELLS=\([0-9]*\).*/\1/p' | head -n1)
[ "${SAVED:-0}" -ge 1 ] || { echo "touch_sim_proof: the touched number is not among the saved bets"; exit 1; }
echo "touch_sim_proof: the controller's touch placed a bet on 17"

# F7: the calibration screen; the targets touched on the controller
timeout 10 xdotool key F7
sleep 3
shot 2-calibration-point1
dev hold 160 896 6
sleep 2
shot 3-calibration-point2
dev hold 1120 128 6
sleep 2
shot 4-calibration-confirm
sleep 2               # the driver is back in operation mode with the new points
dev hold 150 650 3    # the Save key
sleep 3
shot 5-after-save
value() {
  sql "SET HEADING OFF; SELECT 'V=' || STR_VALUE FROM CONFIGURATION WHERE CLIENT_IP = '$STATION' AND ATTR_NAME = '$1';" 2>&1 |
    sed -n 's/.*V=\([0-9]*\).*/\1/p' | head -n1
}
for name in TOUCH_CALIB_1X TOUCH_CALIB_1Y TOUCH_CALIB_2X TOUCH_CALIB_2Y; do eval "$name=\$(value $name)"; done
echo "touch_sim_proof: stored calibration $TOUCH_CALIB_1X $TOUCH_CALIB_1Y $TOUCH_CALIB_2X $TOUCH_CALIB_2Y"
near() { [ -n "$1" ] && [ "$1" -ge $(($2 - 3)) ] && [ "$1" -le $(($2 + 3)) ]; }
near "$TOUCH_CALIB_1X" 2047 && near "$TOUCH_CALIB_1Y" 14335 && near "$TOUCH_CALIB_2X" 14335 && near "$TOUCH_CALIB_2Y" 2047 ||
  { echo "touch_sim_proof: the calibration was not saved"; exit 1; }
# the command file "TOUCH_CALIB" left by another station starts the calibration too;
# a touch on the Discard key ends it
FIRST_POINTS=$(grep -c "Touch first point" "$OUT/terminal.out")
mkdir -p "$WORK/history/CMD"
echo TOUCH_CALIB >"$WORK/history/CMD/touch.cmd"
for _ in $(seq 40); do
  [ "$(grep -c "Touch first point" "$OUT/terminal.out")" -gt "$FIRST_POINTS" ] && break
  sleep 0.5
done
[ "$(grep -c "Touch first point" "$OUT/terminal.out")" -gt "$FIRST_POINTS" ] ||
  { echo "touch_sim_proof: the command file did not start the calibration"; exit 1; }
sleep 1
shot 6-command-file-calibration
dev hold 170 900 6    # two targets touched a little off ...
sleep 2
dev hold 1110 120 6
sleep 4
dev hold 800 650 3    # ... and the Discard key
sleep 3
shot 7-after-discard
cmp -s "$OUT/6-command-file-calibration.png" "$OUT/7-after-discard.png" &&
  { echo "touch_sim_proof: the calibration screen did not go"; exit 1; }
for name in TOUCH_CALIB_1X TOUCH_CALIB_1Y TOUCH_CALIB_2X TOUCH_CALIB_2Y; do eval "$name=\$(value $name)"; done
near "$TOUCH_CALIB_1X" 2047 && near "$TOUCH_CALIB_2Y" 2047 ||
  { echo "touch_sim_proof: the discarded calibration was stored"; exit 1; }
for f in 1-touch-bet 2-calibration-point1 3-calibration-point2 4-calibration-confirm 5-after-save \
         6-command-file-calibration 7-after-discard; do
  [ -s "$OUT/$f.png" ] || { echo "touch_sim_proof: $f missing"; exit 1; }
done
echo "touch_sim_proof: done"
