#!/usr/bin/env bash
# The running terminal under Xvfb with an admin key: the service key F1 logs
# key 1 in, the operator menu opens, an attendant pays 100 EUR in and 50 EUR
# out with touches on the pages' keys, opens every page and screenshots each;
# the station's balance and its pay-in and pay-out meters follow.
#
# Everything it talks to is its own: fresh central and jackpot databases
# (dropped at the end), a game master on an ephemeral port, its own X display
# and temp folder; the run is bounded (RT_PROOF_SECONDS, default 240).
#
# Usage: tests/gui/menu/menu_terminal_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/menu_terminal_proof)
# Exit 77 (skipped) when the terminal, the game master, the X tools or the database are missing.
set -uo pipefail
cd "$(dirname "$0")/../../.."
ROOT=$PWD
BUILD_DIR=${1:-${RT_BUILD_DIR:-build}}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
. scripts/env.sh >/dev/null
BIN=$BUILD_DIR/src/app/roulette_terminal
SIM=$BUILD_DIR/sim/gamemaster
OUT=${RT_PROOF_DIR:-$BUILD_DIR/menu_terminal_proof}
DEADLINE=$((SECONDS + ${RT_PROOF_SECONDS:-240}))
FB=${RT_FB_HOST:-127.0.0.1}

skip() { echo "menu_proof: $*; skipped"; exit 77; }
[ -x "$BIN" ] || skip "terminal not built ($BIN)"
[ -x "$SIM" ] || skip "game master not built ($SIM)"
for tool in Xvfb xdotool import python3 isql-fb; do
  command -v "$tool" >/dev/null || skip "$tool missing"
done
[ -n "${ISC_USER:-}" ] && [ -n "${ISC_PASSWORD:-}" ] || skip "no database credentials"
mkdir -p "$OUT"
WORK=$(mktemp -d /tmp/rt_menu_proof.XXXXXX)
CENTRAL=$RT_FB_DATA_DIR/rt_t_$$_1_menu.fdb
JACKPOT=$RT_FB_DATA_DIR/rt_t_$$_2_menu.fdb
XVFB_PID="" TERM_PID="" SIM_PID="" DBS=0

stop_pid() {
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}
drop_db() { printf "CONNECT '%s:%s';\nDROP DATABASE;\n" "$FB" "$1" | timeout 60 isql-fb -q >/dev/null 2>&1 || true; }
cleanup() {
  stop_pid "$TERM_PID"; stop_pid "$SIM_PID"; stop_pid "$XVFB_PID"
  if [ $DBS -eq 1 ]; then drop_db "$CENTRAL"; drop_db "$JACKPOT"; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() { echo "menu_proof: $*"; exit 1; }
sql() { printf '%s\nCOMMIT;\n' "$1" | timeout 30 isql-fb -q "$FB:$CENTRAL"; }
value() {  # value SELECT: the one value it answers
  sql "SET HEADING OFF; SELECT 'V=' || ($1) FROM RDB\$DATABASE;" 2>&1 | sed -n 's/.*V=\(-\{0,1\}[0-9]*\).*/\1/p' | head -n1
}
row() {  # row NAME TEXT NUMBER: a configuration row of station 1
  sql "UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, AUTHOR) VALUES ('$CLIENT_IP', '$1', $3, '$2', 0, 'PROOF') MATCHING (CLIENT_IP, ATTR_NAME);" >/dev/null
}

DBS=1
RT_CENTRAL_DB=$CENTRAL RT_JACKPOT_DB=$JACKPOT timeout 200 bash db/create.sh >"$WORK/create.out" 2>&1 ||
  { grep -q -i 'not installed' "$WORK/create.out" && skip "database client not installed"; tail -5 "$WORK/create.out"; fail "creating the databases failed"; }

"$SIM" --port 0 --db "$FB:$CENTRAL" --jackpot-db "$FB:$JACKPOT" --quiet-polls >"$WORK/sim.out" 2>"$OUT/gamemaster.err" </dev/null &
SIM_PID=$!
PORT=""
for _ in $(seq 100); do
  PORT=$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$WORK/sim.out" | head -n1)
  [ -n "$PORT" ] && break
  kill -0 "$SIM_PID" 2>/dev/null || break
  sleep 0.1
done
[ -n "$PORT" ] || fail "the game master did not start"
sql "UPDATE CONFIGURATION SET STR_VALUE = '$PORT', NUM_VALUE = $PORT WHERE CLIENT_IP = '192.168.0.0' AND ATTR_NAME = 'RPC_PORT_RNG1';" >/dev/null ||
  fail "port row not written"

. "$ROOT/tests/support/xvfb.sh"
xvfb_start "$WORK" || fail "Xvfb did not start"

export RT_BUILD_DIR="$BUILD_DIR" DB_PATH=$CENTRAL RT_CLOCK_PORT=$PORT RT_RUN_DIR=$WORK
export OLD_GAMES_DIR=$WORK/history LOG_FILENAME=$WORK/terminal.log
unset SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy
. scripts/terminal-env.sh

# Key 1 of the station with every right, presented by F1; attendant pay-in allowed.
KEY=11-22-33-44-55-66-77
row KEY_1_CODE "$KEY" 0
row KEY_1_RIGHTS yyyyyyyyyyyyyyy 0
row KEY_1_DESC Attendant 0
row KEY_1_PRIORITY "" 1
row KEY_1_COUNTER_ID "" 2
row KEYBOARD_SERVICE_KEYS "" 1
row ADMIN_SERVICE_KEY_1 "$KEY" 0
row ALLOW_PAYIN_BY_ATTENDANT "" 1
# the proof's pages at the first denomination: no selector over them when credit comes in
row ALLOW_DENOMINATION_SELECT_WHILE_PLAYING 1 1

"$BIN" >"$OUT/terminal.out" 2>&1 &
TERM_PID=$!

shot() { import -window root "$OUT/$1.png" && echo "menu_proof: $OUT/$1.png"; }
touch_at() {  # x y on the screen
  kill -0 "$TERM_PID" 2>/dev/null || fail "the terminal ended"
  timeout 10 xdotool mousemove --sync "$1" "$2" mousedown 1
  sleep 0.15
  timeout 10 xdotool mouseup 1
  sleep 0.6
}
key_in() { timeout 10 xdotool mousemove --sync 640 500 key F1; sleep 1; }
credit() { value "SELECT COALESCE(SUM(COUNTER_VALUE), 0) FROM DIGITAL_COUNTERS WHERE CLIENT_IP = '$CLIENT_IP' AND COUNTER_INDEX IN (10, 11)"; }
meter() { value "SELECT COALESCE(MAX(COUNTER_VALUE), 0) FROM DIGITAL_COUNTERS WHERE CLIENT_IP = '$CLIENT_IP' AND COUNTER_INDEX = $1"; }

# the menu at (230, 157) of the 1280 x 1024 screen; its small pages at (490, 217)
for _ in $(seq 60); do
  grep -q "Module GUI1" "$OUT/terminal.out" 2>/dev/null && break
  [ $SECONDS -lt $DEADLINE ] || fail "out of time"
  sleep 0.5
done
sleep 8
CREDIT0=$(credit); IN0=$(meter 51); OUT0=$(meter 52)
key_in
shot 01-menu
touch_at 555 314   # PayIN [3]
touch_at 555 525   # +100 [2]
shot 02-payin
touch_at 643 605   # OK [RPT]
sleep 1
CREDIT1=$(credit); IN1=$(meter 51)
key_in
touch_at 730 314   # PayOUT [9]
touch_at 730 464   # +50 [9]
shot 03-payout
touch_at 643 605   # OK [RPT]
shot 04-payout-confirm
touch_at 730 605   # OK [RPT] of the confirmation
sleep 1
CREDIT2=$(credit); OUT2=$(meter 52)
key_in
touch_at 555 389   # Counter [2]
shot 05-meters-resettable
touch_at 555 605   # Exit
touch_at 643 389   # Total [5]
shot 06-meters-lifetime
touch_at 731 605   # More.. [PAY]
sleep 1
shot 07-totals
touch_at 922 832   # NextPage [BLK]
shot 08-totals-page2
touch_at 282 832   # Exit
touch_at 730 464   # Power [7]
shot 09-power
touch_at 555 605   # Exit
touch_at 730 389   # Setup [8]
shot 10-setup
touch_at 282 832   # Exit
touch_at 555 464   # Stations [1]
shot 11-stations
touch_at 282 832   # Exit
touch_at 555 605   # Exit of the menu
shot 12-closed

echo "menu_proof: credit $CREDIT0 -> $CREDIT1 -> $CREDIT2, pay-in meter $IN0 -> $IN1, pay-out meter $OUT0 -> $OUT2"
[ -n "$CREDIT1" ] && [ "$CREDIT1" -gt "$CREDIT0" ] || fail "the pay-in did not reach the balance"
[ $((IN1 - IN0)) -eq $((CREDIT1 - CREDIT0)) ] || fail "the pay-in meter did not follow"
[ -n "$CREDIT2" ] && [ "$CREDIT2" -lt "$CREDIT1" ] || fail "the pay-out did not reach the balance"
[ $((OUT2 - OUT0)) -eq $((CREDIT1 - CREDIT2)) ] || fail "the pay-out meter did not follow"
[ $((2 * (CREDIT1 - CREDIT2))) -eq $((CREDIT1 - CREDIT0)) ] || fail "50 out of 100 in expected"
echo "menu_proof: done"
