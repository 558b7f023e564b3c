#!/usr/bin/env bash
# The terminal under Xvfb with a MicroTouch controller simulator on a
# pseudo-terminal as its touch screen: a touch of the simulated controller
# places a chip on 17 (saved with the station's bets at bets close), then F7
# runs the touch calibration end to end: the two targets touched on the
# controller, the new calibration saved from the Save key of the
# confirmation screen, and the four values found in the station's
# parameters.  Screenshots of each screen.
#
# Its own databases, game master, X display and temp folder
# (tests/support/proof.sh); the run is bounded (RT_PROOF_SECONDS, default 300).
#
# Usage: tests/devices/touch_sim_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/proof/touch_sim)
# Exit 77 (skipped) when the terminal, the game master, the X tools or the
# database server are missing.
set -uo pipefail
. "$(dirname "$0")/../support/proof.sh"
proof_init touch_sim_proof "${1:-}" proof/touch_sim 300
DEVSIM=$BUILD_DIR/sim/devices/rt_devsim
proof_need_built terminal "$BIN"
proof_need_built "game master" "$SIM"
proof_need_built "device simulator" "$DEVSIM"
proof_need Xvfb xdotool import python3 isql-fb
proof_need_db
proof_databases
proof_gamemaster

# the touch controller: a MicroTouch simulator on a pseudo-terminal, fed through a fifo
mkfifo "$WORK/devsim.in"
"$DEVSIM" microtouch 1280 1024 <"$WORK/devsim.in" >"$WORK/devsim.out" 2>&1 &
proof_track $!
exec 5>"$WORK/devsim.in"
proof_at_cleanup 'exec 5>&- 2>/dev/null'
PTY=$(proof_pty "$WORK/devsim.out") || fail "the device simulator did not start"
STATION=192.168.0.1
# the proof plays at the first denomination: no selector over the board at start
row ALLOW_DENOMINATION_SELECT_WHILE_PLAYING 1 1
row TOUCH_TYPE 69632 69632
row TOUCH_PORT 0 "$PTY"
# a stored calibration a little off the controller's own (touches land some
# pixels away from where they are made), so that a saved new one shows
row TOUCH_CALIB_1X 2100 2100
row TOUCH_CALIB_1Y 14200 14200
row TOUCH_CALIB_2X 14250 14250
row TOUCH_CALIB_2Y 2150 2150
dev() { echo "$*" >&5; sleep 0.4; }

proof_display
proof_terminal_env
proof_terminal

# the player's credit: EUR 20 booked like a bank note of the station
sql "SELECT RESULT FROM C_MONEY_IN('$CLIENT_IP', 0, 2004, 20, 1);" >"$OUT/payin.out" 2>&1 || fail "pay-in failed"

sleep 10
wait_phase 120 21 || exit 1   # the start of a betting time
grep -q "Loading Microtouch" "$WORK/terminal.log" 2>/dev/null || grep -q "microtouchdrv" "$OUT/terminal.out" ||
  fail "the touch driver did not start"
sleep 3
rpc SimNextWinNumber 17 >/dev/null
dev tap 598 381       # number 17, touched on the simulated controller
sleep 1
shot 1-touch-bet
rpc SimAdvance >/dev/null; rpc SimAdvance >/dev/null   # to the end of the betting time
wait_phase 60 30 31 || exit 1
sleep 2
SAVED=$(value "SELECT COUNT(*) FROM BETS_HISTORY WHERE CLIENT_IP = '$CLIENT_IP' AND X12Y3 > 0")
[ "${SAVED:-0}" -ge 1 ] || fail "the touched number is not among the saved bets"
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
calib() { value "SELECT STR_VALUE FROM CONFIGURATION WHERE CLIENT_IP = '$STATION' AND ATTR_NAME = '$1'"; }
for name in TOUCH_CALIB_1X TOUCH_CALIB_1Y TOUCH_CALIB_2X TOUCH_CALIB_2Y; do eval "$name=\$(calib $name)"; done
echo "touch_sim_proof: stored calibration $TOUCH_CALIB_1X $TOUCH_CALIB_1Y $TOUCH_CALIB_2X $TOUCH_CALIB_2Y"
near() { [ -n "$1" ] && [ "$1" -ge $(($2 - 3)) ] && [ "$1" -le $(($2 + 3)) ]; }
near "$TOUCH_CALIB_1X" 2047 && near "$TOUCH_CALIB_1Y" 14335 && near "$TOUCH_CALIB_2X" 14335 && near "$TOUCH_CALIB_2Y" 2047 ||
  fail "the calibration was not saved"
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
  fail "the command file did not start the calibration"
sleep 1
shot 6-command-file-calibration
dev hold 170 900 6    # two targets touched a little off ...
sleep 2
dev hold 1110 120 6
sleep 4
dev hold 800 650 3    # ... and the Discard key
sleep 3
shot 7-after-discard
cmp -s "$OUT/6-command-file-calibration.png" "$OUT/7-after-discard.png" && fail "the calibration screen did not go"
for name in TOUCH_CALIB_1X TOUCH_CALIB_1Y TOUCH_CALIB_2X TOUCH_CALIB_2Y; do eval "$name=\$(calib $name)"; done
near "$TOUCH_CALIB_1X" 2047 && near "$TOUCH_CALIB_2Y" 2047 || fail "the discarded calibration was stored"
for f in 1-touch-bet 2-calibration-point1 3-calibration-point2 4-calibration-confirm 5-after-save \
         6-command-file-calibration 7-after-discard; do
  [ -s "$OUT/$f.png" ] || fail "$f missing"
done
echo "touch_sim_proof: done"
