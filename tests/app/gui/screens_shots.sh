#!/usr/bin/env bash
# Screenshots of the terminal's screens.
#  1. In one program with the generated artwork (screens_shots): the player
#     screen of a locked station, the help, the screen saver and the
#     game-history viewer, each as the main loop puts it on the display.
#  2. When the terminal and the stand-ins run: the terminal itself, locked out
#     of order through a command file, and its own F6 screenshot.
# Runs under Xvfb when it is installed (else SDL's dummy display for part 1).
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

XVFB_PID=""
TERM_PID=""
cleanup() {
  [ -n "$TERM_PID" ] && kill -TERM "$TERM_PID" 2>/dev/null && sleep 2 && kill -KILL "$TERM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill -TERM "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

if command -v Xvfb >/dev/null; then
  N=150
  while [ -e /tmp/.X$N-lock ] && [ $N -lt 200 ]; do N=$((N + 1)); done
  export DISPLAY=:$N
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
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

# Part 2: the running terminal (needs Xvfb, xdotool, import and the stand-ins).
if [ -z "$XVFB_PID" ] || [ ! -x "$TERMINAL" ] || ! command -v xdotool >/dev/null || ! command -v import >/dev/null; then
  echo "screens_shots: running terminal skipped (needs Xvfb, xdotool, import and $TERMINAL)"
  exit $status
fi
. scripts/env.sh
PORT=${RT_GAMEMASTER_PORT:-6666}
if ! timeout 5 python3 -c "import sys,xmlrpc.client; xmlrpc.client.ServerProxy('http://127.0.0.1:%s/RPC2' % sys.argv[1]).GetTimestamp()" "$PORT" >/dev/null 2>&1; then
  echo "screens_shots: game master not answering on $PORT; running terminal skipped"
  exit $status
fi
export RT_BUILD_DIR="$BUILD_DIR"
export RT_RUN_DIR=${RT_RUN_DIR:-$BUILD_DIR/screens-run}
. scripts/terminal-env.sh
( cd "$WORKING_DIR" && exec "$TERMINAL" ) >"$OUT/terminal.out" 2>&1 &
TERM_PID=$!
sleep 25
if ! kill -0 "$TERM_PID" 2>/dev/null; then echo "screens_shots: the terminal ended (see $OUT/terminal.out)"; exit 1; fi
# Out of order through the command file: the banner stays while the lock lasts.
printf 'OUT_OF_ORDER_LOCK\n' > "$OLD_GAMES_DIR/CMD/command_file"
sleep 7
import -window root "$OUT/5_terminal_out_of_order.png" && echo "saved $OUT/5_terminal_out_of_order.png" || status=1
# F6: the terminal's own screenshot into its history folder.
rm -f "$OLD_GAMES_DIR/screenshoot0.png"
xdotool key F6
sleep 2
if [ -s "$OLD_GAMES_DIR/screenshoot0.png" ]; then
  cp "$OLD_GAMES_DIR/screenshoot0.png" "$OUT/6_terminal_f6.png" && echo "saved $OUT/6_terminal_f6.png"
else
  echo "screens_shots: no F6 screenshot in $OLD_GAMES_DIR"; status=1
fi
printf 'OUT_OF_ORDER_UNLOCK\n' > "$OLD_GAMES_DIR/CMD/command_file"
sleep 6
exit $status
