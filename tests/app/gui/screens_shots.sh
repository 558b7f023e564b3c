#!/usr/bin/env bash
# Screenshots of the terminal's screens.
#  1. In one program with the generated artwork (screens_shots): the player
#     screen of a locked station, the help, the screen saver and the
#     game-history viewer, each as the main loop puts it on the display.
#  2. The terminal itself against databases, folders and a game master of its
#     own (never those of a local run): running, locked out of order through
#     a command file, and its own F6 screenshot.
# Runs under Xvfb at the cabinet's 16 bits a pixel when it is installed (else
# SDL's dummy display for part 1).
# Usage: tests/app/gui/screens_shots.sh [BUILD_DIR]   (pictures in BUILD_DIR/screens)
set -uo pipefail
cd "$(dirname "$0")/../../.."
ROOT=$PWD
BUILD_DIR=${1:-${RT_BUILD_DIR:-build}}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
OUT=${RT_SCREENS_DIR:-$BUILD_DIR/screens}
SHOTS=$BUILD_DIR/tests/app/gui/screens_shots
TERMINAL=$BUILD_DIR/src/app/roulette_terminal
mkdir -p "$OUT"

SIM=$BUILD_DIR/sim/gamemaster
XVFB_PID="" TERM_PID="" SIM_PID="" WORK="" XWORK="" DBS=0
drop_db() {
  printf "CONNECT '%s:%s';\nDROP DATABASE;\n" "${RT_FB_HOST:-127.0.0.1}" "$1" | timeout 60 isql-fb -q >/dev/null 2>&1 || true
}
cleanup() {
  [ -n "$TERM_PID" ] && kill -TERM "$TERM_PID" 2>/dev/null && sleep 2 && kill -KILL "$TERM_PID" 2>/dev/null
  [ -n "$SIM_PID" ] && kill -TERM "$SIM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill -TERM "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  if [ "$DBS" = 1 ]; then drop_db "$CENTRAL"; drop_db "$JACKPOT"; fi
  [ -n "$WORK" ] && rm -rf "$WORK"
  [ -n "$XWORK" ] && rm -rf "$XWORK"
}
trap cleanup EXIT

XWORK=$(mktemp -d /tmp/rt_screens_x.XXXXXX)
. tests/support/xvfb.sh
if command -v Xvfb >/dev/null && xvfb_start "$XWORK"; then
  export SDL_VIDEODRIVER=x11
else
  echo "screens_shots: no Xvfb, part 1 on the dummy display"
  export SDL_VIDEODRIVER=dummy
fi
export SDL_AUDIODRIVER=dummy

status=0
if [ -x "$SHOTS" ]; then
  "$SHOTS" "$OUT" || status=1
else
  echo "screens_shots: $SHOTS not built"; status=1
fi

# Part 2: the running terminal (needs Xvfb, xdotool, import, isql-fb and the Firebird server),
# against databases, folders and a game master of its own: never the local run's.
if [ -z "$XVFB_PID" ] || [ ! -x "$TERMINAL" ] || [ ! -x "$SIM" ] || ! command -v xdotool >/dev/null ||
  ! command -v import >/dev/null || ! command -v isql-fb >/dev/null; then
  echo "screens_shots: running terminal skipped (needs Xvfb, xdotool, import, isql-fb, $TERMINAL and $SIM)"
  exit $status
fi
. scripts/env.sh
export ISC_USER ISC_PASSWORD
WORK=$(mktemp -d /tmp/rt_screens.XXXXXX)
FB=${RT_FB_HOST:-127.0.0.1}
CENTRAL=$RT_FB_DATA_DIR/rt_t_$$_1_screens.fdb
JACKPOT=$RT_FB_DATA_DIR/rt_t_$$_2_screens.fdb
DBS=1
if ! RT_CENTRAL_DB=$CENTRAL RT_JACKPOT_DB=$JACKPOT timeout 200 bash db/create.sh >"$WORK/create.out" 2>&1; then
  echo "screens_shots: creating the databases failed:"; tail -5 "$WORK/create.out"; exit 1
fi
"$SIM" --port 0 --db "$FB:$CENTRAL" --jackpot-db "$FB:$JACKPOT" --quiet-polls \
  >"$WORK/sim.out" 2>"$WORK/sim.err" </dev/null &
SIM_PID=$!
PORT=""
for _ in $(seq 100); do
  PORT=$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$WORK/sim.out" | head -n1)
  [ -n "$PORT" ] && break
  sleep 0.1
done
[ -n "$PORT" ] || { echo "screens_shots: the game master did not start"; exit 1; }
sql() { printf '%s\nCOMMIT;\n' "$1" | timeout 30 isql-fb -q "$FB:$CENTRAL"; }
sql "UPDATE CONFIGURATION SET STR_VALUE = '$PORT', NUM_VALUE = $PORT WHERE CLIENT_IP = '192.168.0.0' AND ATTR_NAME = 'RPC_PORT_RNG1';" >/dev/null
sql "SELECT RESULT FROM C_MONEY_IN('192.168.0.1', 0, 1001, 20, 1);" >/dev/null

export RT_BUILD_DIR="$BUILD_DIR" RT_RUN_DIR=$WORK RT_CLOCK_PORT=$PORT DB_PATH=$CENTRAL
export OLD_GAMES_DIR=$WORK/history LOG_FILENAME=$WORK/terminal.log
. scripts/terminal-env.sh
( cd "$WORKING_DIR" && exec "$TERMINAL" ) >"$OUT/terminal.out" 2>&1 &
TERM_PID=$!
sleep 25
if ! kill -0 "$TERM_PID" 2>/dev/null; then echo "screens_shots: the terminal ended (see $OUT/terminal.out)"; exit 1; fi
import -window root "$OUT/10_terminal_running.png" && echo "saved $OUT/10_terminal_running.png" || status=1
# Out of order through the command file: the banner stays while the lock lasts.
printf 'OUT_OF_ORDER_LOCK\n' > "$OLD_GAMES_DIR/CMD/command_file"
sleep 7
import -window root "$OUT/11_terminal_out_of_order.png" && echo "saved $OUT/11_terminal_out_of_order.png" || status=1
# F6: the terminal's own screenshot into its history folder.
rm -f "$OLD_GAMES_DIR/screenshoot0.png"
xdotool key F6
sleep 2
if [ -s "$OLD_GAMES_DIR/screenshoot0.png" ]; then
  cp "$OLD_GAMES_DIR/screenshoot0.png" "$OUT/12_terminal_f6.png" && echo "saved $OUT/12_terminal_f6.png"
else
  echo "screens_shots: no F6 screenshot in $OLD_GAMES_DIR"; status=1
fi
printf 'OUT_OF_ORDER_UNLOCK\n' > "$OLD_GAMES_DIR/CMD/command_file"
sleep 6
exit $status
