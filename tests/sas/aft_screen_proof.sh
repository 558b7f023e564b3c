#!/usr/bin/env bash
# The terminal under Xvfb moved by an AFT host: the host simulator (on a
# pseudo-terminal of its own) locks it and transfers 25.00 in; then the player
# touches CASH OUT and the host answers the terminal's cash-out request with a
# transfer of everything to the host.  The player's credit on the screen
# follows (screenshots before, after the transfer in and after the cash-out),
# and the booked balance follows in the central database.
#
# Its own databases, game master, X display and temp folder, as the other
# proofs; the run is bounded (RT_PROOF_SECONDS, default 240).
#
# Usage: tests/sas/aft_screen_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/proof)
# Exit 77 (skipped) when the terminal, the simulators, the X tools or the
# database client are missing.
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD_DIR=${1:-${RT_BUILD_DIR:-build}}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
. scripts/env.sh >/dev/null
BIN=$BUILD_DIR/src/app/roulette_terminal
SIM=$BUILD_DIR/sim/gamemaster
HOST=$BUILD_DIR/sim/sashost/sashost
OUT=${RT_PROOF_DIR:-$BUILD_DIR/proof}
DEADLINE=$((SECONDS + ${RT_PROOF_SECONDS:-240}))
FB=${RT_FB_HOST:-127.0.0.1}

skip() { echo "aft_proof: $*; skipped"; exit 77; }
[ -x "$BIN" ] || skip "terminal not built ($BIN)"
[ -x "$SIM" ] || skip "game master not built ($SIM)"
[ -x "$HOST" ] || skip "host simulator not built ($HOST)"
for tool in Xvfb xdpyinfo xdotool import convert python3 isql-fb; do
  command -v "$tool" >/dev/null || skip "$tool missing"
done
[ -n "${ISC_USER:-}" ] && [ -n "${ISC_PASSWORD:-}" ] || skip "no database credentials"
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/rt_aft_proof.XXXXXX)

CENTRAL=$RT_FB_DATA_DIR/rt_t_$$_1_proof.fdb
JACKPOT=$RT_FB_DATA_DIR/rt_t_$$_2_proof.fdb
XVFB_PID="" TERM_PID="" SIM_PID="" HOST_PID="" DBS=0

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
  stop_pid "$HOST_PID"
  stop_pid "$SIM_PID"
  stop_pid "$XVFB_PID"
  if [ $DBS -eq 1 ]; then drop_db "$CENTRAL"; drop_db "$JACKPOT"; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

left() { echo $((DEADLINE - SECONDS)); }
sql() { printf '%s\nCOMMIT;\n' "$1" | timeout 30 isql-fb -q "$FB:$CENTRAL"; }
row() {  # row NAME NUMBER TEXT: a parameter of the station
  sql "UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, AUTHOR) VALUES ('$CLIENT_IP', '$1', $2, '$3', 0, 'PROOF') MATCHING (CLIENT_IP, ATTR_NAME);"
}
balance() {  # the station's credits, playable and cashable
  sql "SET HEADING OFF; SELECT 'B=' || (RES_CRE_PLAY + RES_CRE_CACHE) FROM C_GET_CRE('$CLIENT_IP', 0);" 2>&1 |
    sed -n 's/.*B=\(-*[0-9]*\).*/\1/p' | head -n1
}
until_line() {  # until_line TEXT SECONDS: waits for the host's output line
  local end=$((SECONDS + $2))
  [ "$2" -gt "$(left)" ] && end=$((SECONDS + $(left)))
  while [ $SECONDS -lt $end ]; do
    grep -q "$1" "$WORK/host.out" && return 0
    kill -0 "$HOST_PID" 2>/dev/null || break
    sleep 0.2
  done
  echo "aft_proof: no '$1' from the host"; cat "$WORK/host.out"; return 1
}
shot() { import -window root "$OUT/$1.png" && echo "aft_proof: $OUT/$1.png"; }
crop() { convert "$1" -crop 135x55+385+820 +repage rgb:-; }  # the credit field of the bottom bar
same_field() { cmp -s <(crop "$OUT/$1.png") <(crop "$OUT/$2.png"); }

DBS=1
if ! RT_CENTRAL_DB=$CENTRAL RT_JACKPOT_DB=$JACKPOT timeout 200 bash db/create.sh >"$WORK/create.out" 2>&1; then
  if grep -q -i -E 'not installed' "$WORK/create.out"; then skip "database client not installed"; fi
  echo "aft_proof: creating the databases failed:"; tail -5 "$WORK/create.out"; exit 1
fi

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
[ -n "$PORT" ] || { echo "aft_proof: the game master did not start"; exit 1; }
sql "UPDATE CONFIGURATION SET STR_VALUE = '$PORT', NUM_VALUE = $PORT WHERE CLIENT_IP = '192.168.0.0' AND ATTR_NAME = 'RPC_PORT_RNG1';" \
  >"$WORK/port.out" 2>&1 || { echo "aft_proof: port row not written"; exit 1; }

. "$ROOT/tests/support/xvfb.sh"
xvfb_start "$WORK" || { echo "aft_proof: Xvfb did not start"; exit 1; }

export RT_BUILD_DIR="$BUILD_DIR"
export DB_PATH=$CENTRAL RT_CLOCK_PORT=$PORT RT_RUN_DIR=$WORK
export OLD_GAMES_DIR=$WORK/history LOG_FILENAME=$WORK/terminal.log
unset SDL_VIDEODRIVER SDL_AUDIODRIVER
export SDL_AUDIODRIVER=dummy
. scripts/terminal-env.sh

# The host: link up, then each step waits for the go of this script.
cat >"$WORK/host.script" <<SCRIPT
linkup 1 150
await $WORK/go1 120
aftlock 1 3 3000
aftin 1 2500 IN-1
aftcancel 1
await $WORK/go2 90
SCRIPT
"$HOST" --pty "$WORK/host.script" >"$WORK/host.out" 2>&1 </dev/null &
HOST_PID=$!
LINE=""
for _ in $(seq 100); do
  LINE=$(sed -n 's/^PTY //p' "$WORK/host.out" | head -n1)
  [ -n "$LINE" ] && break
  sleep 0.1
done
[[ "$LINE" =~ ^/dev/pts/[0-9]+$ ]] || { echo "aft_proof: the host simulator did not start"; exit 1; }
{ row ONLINE_SYSTEM_TYPE 2101248 "" && row ONLINE_SYSTEM_PORT 0 "$LINE" && row AFT_MAX_PAY_OUT 1000 1000; } \
  >"$WORK/rows.out" 2>&1 ||
  { echo "aft_proof: SAS rows not written"; exit 1; }

"$BIN" >"$OUT/aft-terminal.out" 2>&1 &
TERM_PID=$!

until_line "linkup up" 150 || exit 1
sleep 12  # the player screen is up once the first game runs
shot aft-1-before
B0=$(balance)
touch "$WORK/go1"
until_line "^aftin IN-1" 60 || exit 1
grep -q "^aftin IN-1 status 00 cashable 2500" "$WORK/host.out" || { echo "aft_proof: transfer in:"; cat "$WORK/host.out"; exit 1; }
until_line "^aftcancel" 10 || exit 1
sleep 0.5
shot aft-2-in-message
sleep 4
shot aft-3-after-in
B1=$(balance)
[ "$((B1 - ${B0:-0}))" = 2500 ] || { echo "aft_proof: balance $B0 -> $B1, not +2500"; exit 1; }
same_field aft-1-before aft-3-after-in && { echo "aft_proof: the credit field did not change after the transfer in"; exit 1; }
touch_at() {  # screen x, y: one press and release
  timeout 10 xdotool mousemove --sync "$1" "$2" mousedown 1
  sleep 0.15
  timeout 10 xdotool mouseup 1
  sleep 0.5
}
# the credit value offered after money came in: 0.01 (the "1st 12" field)
touch_at 398 534
# the player's CASH OUT key (bottom left)
touch_at 106 952
sleep 0.5
shot aft-4-payout-page
# its OK: the whole credit
touch_at 644 646
until_line "^cashout" 40 || exit 1
grep -q "^cashout H1 status 00 cashable 2500" "$WORK/host.out" || { echo "aft_proof: cash-out:"; cat "$WORK/host.out"; exit 1; }
sleep 4.5
shot aft-4-after-cashout
B2=$(balance)
[ "$B2" = "$B0" ] || { echo "aft_proof: balance $B1 -> $B2, not back to $B0"; exit 1; }
same_field aft-3-after-in aft-4-after-cashout && { echo "aft_proof: the credit field did not change after the cash-out"; exit 1; }
same_field aft-1-before aft-4-after-cashout || { echo "aft_proof: the credit field shows other than before the transfers"; exit 1; }
touch "$WORK/go2"
grep -E "^(aft|linkup|cashout)" "$WORK/host.out"
echo "aft_proof: done"
