#!/usr/bin/env bash
# The terminal under Xvfb with a simulated bank-note acceptor: a 20 EUR note
# inserted into the simulator becomes the player's credit on the screen
# (screenshots before and after, the booked money and the bill road's log
# lines checked).
#
# Everything it talks to is its own: a fresh central and jackpot database
# (files rt_t_<pid>_*.fdb, dropped at the end, or by the test support's
# orphan sweep when the script is killed), a game master on an ephemeral
# port, its own X display and temp folder.  The whole run is bounded
# (RT_PROOF_SECONDS, default 240) and every process it started is ended.
#
# Usage: tests/devices/note_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/proof)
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
DEVSIM=$BUILD_DIR/sim/devices/rt_devsim
OUT=${RT_PROOF_DIR:-$BUILD_DIR/proof}
DEADLINE=$((SECONDS + ${RT_PROOF_SECONDS:-240}))
FB=${RT_FB_HOST:-127.0.0.1}

skip() { echo "note_proof: $*; skipped"; exit 77; }
[ -x "$BIN" ] || skip "terminal not built ($BIN)"
[ -x "$SIM" ] || skip "game master not built ($SIM)"
[ -x "$DEVSIM" ] || skip "device simulator not built ($DEVSIM)"
for tool in Xvfb import convert python3 isql-fb; do
  command -v "$tool" >/dev/null || skip "$tool missing"
done
[ -n "${ISC_USER:-}" ] && [ -n "${ISC_PASSWORD:-}" ] || skip "no database credentials"
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/rt_note_proof.XXXXXX)

CENTRAL=$RT_FB_DATA_DIR/rt_t_$$_1_proof.fdb
JACKPOT=$RT_FB_DATA_DIR/rt_t_$$_2_proof.fdb
XVFB_PID="" TERM_PID="" SIM_PID="" ACC_PID="" DBS=0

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
  stop_pid "$ACC_PID"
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
  echo "note_proof: creating the databases failed:"; tail -5 "$WORK/create.out"; exit 1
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
[ -n "$PORT" ] || { echo "note_proof: the game master did not start"; exit 1; }
sql "UPDATE CONFIGURATION SET STR_VALUE = '$PORT', NUM_VALUE = $PORT WHERE CLIENT_IP = '192.168.0.0' AND ATTR_NAME = 'RPC_PORT_RNG1';" \
  >"$WORK/port.out" 2>&1 || { echo "note_proof: port row not written"; exit 1; }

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
xvfb_start "$WORK" || { echo "note_proof: Xvfb did not start"; exit 1; }

# the terminal: station 1 of the proof's database, its game master, own folders
export RT_BUILD_DIR="$BUILD_DIR"
export DB_PATH=$CENTRAL RT_CLOCK_PORT=$PORT RT_RUN_DIR=$WORK
export OLD_GAMES_DIR=$WORK/history LOG_FILENAME=$WORK/terminal.log
unset SDL_VIDEODRIVER SDL_AUDIODRIVER
export SDL_AUDIODRIVER=dummy
. scripts/terminal-env.sh

# the station's bank-note acceptor: the simulator on a pseudo-terminal
FIFO=$WORK/acceptor.in
"$DEVSIM" id003 "$FIFO" >"$WORK/acceptor.out" 2>&1 </dev/null &
ACC_PID=$!
ACC_PORT=""
for _ in $(seq 100); do
  ACC_PORT=$(sed -n 's/^PTY //p' "$WORK/acceptor.out" | head -n1)
  [ -n "$ACC_PORT" ] && break
  sleep 0.1
done
[[ "$ACC_PORT" =~ ^/dev/pts/[0-9]+$ ]] || { echo "note_proof: the acceptor simulator did not start"; exit 1; }
sql "UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, AUTHOR) VALUES ('$CLIENT_IP', 'BILL_ACC_TYPE', 266240, '266240', 0, 'PROOF') MATCHING (CLIENT_IP, ATTR_NAME);
UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, AUTHOR) VALUES ('$CLIENT_IP', 'BILL_ACC_PORT', NULL, '$ACC_PORT', 0, 'PROOF') MATCHING (CLIENT_IP, ATTR_NAME);" \
  >"$WORK/acc.out" 2>&1 || { echo "note_proof: acceptor rows not written"; exit 1; }

"$BIN" >"$OUT/terminal.out" 2>&1 &
TERM_PID=$!

shot() { import -window root "$OUT/$1.png" && echo "note_proof: $OUT/$1.png"; }
wait_phase() {  # wait_phase SECONDS PHASES...
  local limit=$1; shift
  [ "$limit" -gt "$(left)" ] && limit=$(left)
  local end=$((SECONDS + limit)) p=-1
  while [ $SECONDS -lt $end ]; do
    kill -0 "$TERM_PID" 2>/dev/null || { echo "note_proof: the terminal ended"; return 1; }
    p=$(phase)
    for want in "$@"; do [ "$p" = "$want" ] && return 0; done
    sleep 0.3
  done
  echo "note_proof: phase $* not reached (last $p)"
  return 1
}

meter() {  # the station's meter: playable 10, cashable 11
  sql "SET HEADING OFF; SELECT 'M=' || RES_COUNTER_VALUE FROM GET_DIGITAL_CNT('$CLIENT_IP', $1);" 2>&1 |
    sed -n 's/.*M=\(-*[0-9]*\).*/\1/p' | head -n1
}

# the terminal starts, registers and shows the board with bets open
sleep 10
wait_phase 120 21 22 || exit 1
sleep 2
grep -q "load OK" "$LOG_FILENAME" || { echo "note_proof: the acceptor driver did not start"; exit 1; }
shot note-1-before
BEFORE=$(meter 11)
# a 20 EUR note (channel 3 of the demo table) into the acceptor
timeout 5 bash -c 'printf "note 3\n" >"$1"' _ "$FIFO" || { echo "note_proof: the simulator took no note"; exit 1; }
for _ in $(seq 100); do
  grep -q "BA:Bill confirmed. MCID was assigned 2000 credits." "$LOG_FILENAME" && break
  sleep 0.1
done
grep -q "BA:Bill confirmed. MCID was assigned 2000 credits." "$LOG_FILENAME" ||
  { echo "note_proof: the note was not booked"; grep "BA" "$LOG_FILENAME" | tail -5; exit 1; }
sleep 1.5
shot note-2-after
AFTER=$(meter 11)
[ "$((AFTER - ${BEFORE:-0}))" = 2000 ] || { echo "note_proof: cashable credit $BEFORE -> $AFTER, not +2000"; exit 1; }
# the credit field of the bottom bar (EUR value at x 385..520, y 820..875) changed
python3 - "$OUT/note-1-before.png" "$OUT/note-2-after.png" <<'PY' || { echo "note_proof: the credit field did not change"; exit 1; }
import subprocess, sys
def crop(f):
    return subprocess.run(["convert", f, "-crop", "135x55+385+820", "+repage", "rgb:-"],
                          capture_output=True, check=True).stdout
sys.exit(0 if crop(sys.argv[1]) != crop(sys.argv[2]) else 1)
PY
echo "note_proof: done"
