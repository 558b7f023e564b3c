#!/usr/bin/env bash
# The terminal under Xvfb, touched like a player: chips onto 17, the split
# 17/20, the top column and red; follows one game and takes screenshots of
# bets open, bets closed, the win display and the fade.
#
# Its own databases, game master, X display and temp folder
# (tests/support/proof.sh); the run is bounded (RT_PROOF_SECONDS, default 240).
#
# Usage: tests/board/touch_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/proof)
# Exit 77 (skipped) when the terminal, the game master, the X tools or the
# database server are missing.
set -uo pipefail
. "$(dirname "$0")/../support/proof.sh"
proof_init touch_proof "${1:-}" proof
proof_need_built terminal "$BIN"
proof_need_built "game master" "$SIM"
proof_need Xvfb xdotool import python3 isql-fb
proof_need_db
proof_databases
proof_gamemaster
# The proof plays at the first denomination: no selector over the board at start.
row ALLOW_DENOMINATION_SELECT_WHILE_PLAYING 1 1
proof_display
proof_terminal_env
proof_terminal

# the player's credit: EUR 20 booked like a bank note of the station
sql "SELECT RESULT FROM C_MONEY_IN('$CLIENT_IP', 0, 2004, 20, 1);" >"$OUT/payin.out" 2>&1 || fail "pay-in failed"

# the terminal starts, registers and shows the board; a fresh betting time
sleep 10
wait_phase 120 21 || exit 1   # the start of a betting time: room for four touches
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
  [ -s "$OUT/$f.png" ] || fail "$f missing"
done
cmp -s "$OUT/1-bets-open.png" "$OUT/3-win.png" && fail "the screen did not change"
# the four touches became this station's chips, saved at bets close
SAVED=$(value "SELECT COUNT(*) FROM BETS_HISTORY WHERE CLIENT_IP = '$CLIENT_IP' AND X12Y3 > 0 AND X13Y3 > 0 AND X25Y1 > 0 AND X15Y7 > 0")
[ "${SAVED:-0}" -ge 1 ] || fail "the touched cells are not among the saved bets"
echo "touch_proof: done"
