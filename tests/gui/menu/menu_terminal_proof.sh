#!/usr/bin/env bash
# The running terminal under Xvfb with an admin key: the service key F1 logs
# key 1 in, the operator menu opens, an attendant pays 100 EUR in and 50 EUR
# out with touches on the pages' keys, opens every page and screenshots each;
# the station's balance and its pay-in and pay-out meters follow.
#
# Its own databases, game master, X display and temp folder
# (tests/support/proof.sh); the run is bounded (RT_PROOF_SECONDS, default 240).
#
# Usage: tests/gui/menu/menu_terminal_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/menu_terminal_proof)
# Exit 77 (skipped) when the terminal, the game master, the X tools or the database are missing.
set -uo pipefail
. "$(dirname "$0")/../../support/proof.sh"
proof_init menu_proof "${1:-}" menu_terminal_proof
proof_need_built terminal "$BIN"
proof_need_built "game master" "$SIM"
proof_need Xvfb xdotool import python3 isql-fb
proof_need_db
proof_databases menu
proof_gamemaster
proof_display
proof_terminal_env

# Key 1 of the station with every right, presented by F1; attendant pay-in allowed.
proof_admin_key yyyyyyyyyyyyyyy
# the proof's pages at the first denomination: no selector over them when credit comes in
row ALLOW_DENOMINATION_SELECT_WHILE_PLAYING 1 1
proof_terminal

PROOF_TOUCH_PAUSE=0.6
credit() { value "SELECT COALESCE(SUM(COUNTER_VALUE), 0) FROM DIGITAL_COUNTERS WHERE CLIENT_IP = '$CLIENT_IP' AND COUNTER_INDEX IN (10, 11)"; }
meter() { value "SELECT COALESCE(MAX(COUNTER_VALUE), 0) FROM DIGITAL_COUNTERS WHERE CLIENT_IP = '$CLIENT_IP' AND COUNTER_INDEX = $1"; }

# the menu at (230, 157) of the 1280 x 1024 screen; its small pages at (490, 217)
proof_wait_gui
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
