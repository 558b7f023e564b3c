#!/usr/bin/env bash
# Screenshots of the terminal's screens.
#  1. In one program with the generated artwork (screens_shots): the player
#     screen of a locked station, the help, the screen saver and the
#     game-history viewer, each as the main loop puts it on the display.
#  2. The terminal itself against databases, folders and a game master of its
#     own (never those of a local run; tests/support/proof.sh): running,
#     locked out of order through a command file, and its own F6 screenshot.
# Runs under Xvfb at the cabinet's 16 bits a pixel when it is installed (else
# SDL's dummy display for part 1).
# Usage: tests/app/gui/screens_shots.sh [BUILD_DIR]   (pictures in BUILD_DIR/screens)
set -uo pipefail
. "$(dirname "$0")/../../support/proof.sh"
proof_init screens_shots "${1:-}" screens
OUT=${RT_SCREENS_DIR:-$BUILD_DIR/screens}
SHOTS=$BUILD_DIR/tests/app/gui/screens_shots
proof_need

X=0
if command -v Xvfb >/dev/null && xvfb_start "$WORK"; then
  X=1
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

# Part 2: the running terminal (needs Xvfb, xdotool, import, isql-fb and the Firebird server).
if [ $X -eq 0 ] || [ ! -x "$BIN" ] || [ ! -x "$SIM" ] || ! command -v xdotool >/dev/null ||
  ! command -v import >/dev/null || ! command -v isql-fb >/dev/null; then
  echo "screens_shots: running terminal skipped (needs Xvfb, xdotool, import, isql-fb, $BIN and $SIM)"
  exit $status
fi
proof_databases screens
proof_gamemaster
sql "SELECT RESULT FROM C_MONEY_IN('192.168.0.1', 0, 1001, 20, 1);" >/dev/null
proof_terminal_env
# the terminal finds its artwork relative to where it starts
( cd "$WORKING_DIR" && exec "$BIN" ) >"$OUT/terminal.out" 2>&1 &
TERM_PID=$!
sleep 25
terminal_alive || fail "the terminal ended (see $OUT/terminal.out)"
shot 10_terminal_running || status=1
# Out of order through the command file: the banner stays while the lock lasts.
printf 'OUT_OF_ORDER_LOCK\n' > "$OLD_GAMES_DIR/CMD/command_file"
sleep 7
shot 11_terminal_out_of_order || status=1
# F6: the terminal's own screenshot into its history folder.
rm -f "$OLD_GAMES_DIR/screenshoot0.png"
xdotool key F6
sleep 2
if [ -s "$OLD_GAMES_DIR/screenshoot0.png" ]; then
  cp "$OLD_GAMES_DIR/screenshoot0.png" "$OUT/12_terminal_f6.png" && echo "screens_shots: $OUT/12_terminal_f6.png"
else
  echo "screens_shots: no F6 screenshot in $OLD_GAMES_DIR"; status=1
fi
printf 'OUT_OF_ORDER_UNLOCK\n' > "$OLD_GAMES_DIR/CMD/command_file"
sleep 6
exit $status
