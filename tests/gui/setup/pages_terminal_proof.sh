#!/usr/bin/env bash
# The running terminal under Xvfb with an admin key holding every right: the
# service key F1 logs key 1 in, the operator menu opens the setup menu, and
# from it the event log, the credit log, the money log (with a note settled
# at start-up as handed back and one left unresolved, and the attendant key's
# pay-in and pay-out, the longest kinds), the parameter log of this station
# (station 12's changes beside its own stay out), the wheel control page, the master
# network settings page and the statistics; the key programming page, where a
# key that is not programmed (service key F8) goes into a free slot, first with
# its rights refused by the database (the slot stays free), then stored, and the
# delete prompt; then the other stations page of the operator menu; the key
# programming page again with its key list not read (one key row's read
# refused), its refused save, and read once more. Each is screenshot for a look.
#
# Its own databases, game master, X display and temp folder
# (tests/support/proof.sh); the run is bounded (RT_PROOF_SECONDS, default 240).
#
# Usage: tests/gui/setup/pages_terminal_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/pages_terminal_proof)
# Exit 77 (skipped) when the terminal, the game master, the X tools or the database are missing.
set -uo pipefail
. "$(dirname "$0")/../../support/proof.sh"
proof_init pages_proof "${1:-}" pages_terminal_proof
proof_need_built terminal "$BIN"
proof_need_built "game master" "$SIM"
proof_need Xvfb xdotool import python3 isql-fb
proof_need_db
proof_databases pages
proof_gamemaster
proof_display
# the station's history in the folder tree of the table's stations
proof_terminal_env "$WORK/192.168.0.1"

# Key 1 of the station with every right, presented by F1; attendant pay-in allowed.
proof_admin_key yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy
# F8 presents a key that is not programmed. While the row REFUSE/KEY_3_RIGHTS
# stands, the database refuses that value (as a site's trigger may).
row ADMIN_SERVICE_KEY_2 0 21-32-43-54-65-76-87
sql "CREATE EXCEPTION E_PROOF_REFUSED 'write refused';
SET TERM ^ ;
CREATE TRIGGER T_PROOF_REFUSED FOR CONFIGURATION BEFORE INSERT OR UPDATE AS BEGIN
  IF (NEW.CLIENT_IP <> 'REFUSE' AND EXISTS (SELECT 1 FROM CONFIGURATION WHERE CLIENT_IP = 'REFUSE' AND ATTR_NAME = NEW.ATTR_NAME)) THEN EXCEPTION E_PROOF_REFUSED;
END^
SET TERM ; ^
INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME) VALUES ('REFUSE', 'KEY_3_RIGHTS');" \
  >>"$WORK/rows.out" 2>&1 || fail "refusing trigger not made"
# Other stations 2 and 3 of the table share this station's folder tree.
mkdir -p "$WORK/192.168.0.2/CMD" "$WORK/192.168.0.3/CMD"
# Money records of the station: a note credited, one handed back and one
# unresolved after a stop between stacking and acknowledgement.
sql "INSERT INTO MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, GAME_ID, MON_C_ID, MON_MONEY_VALUE, MON_CREDIT_VALUE, CONFIRMED) VALUES (GEN_ID(GEN_MONETARY, 1), 'IN', '192.168.0.1', 0, 2004, 1, 2000, 1);
INSERT INTO MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, GAME_ID, MON_C_ID, MON_MONEY_VALUE, MON_CREDIT_VALUE, CONFIRMED) VALUES (GEN_ID(GEN_MONETARY, 1), 'IN', '192.168.0.1', 0, 2002, 1, 1000, 2);
INSERT INTO MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, GAME_ID, MON_C_ID, MON_MONEY_VALUE, MON_CREDIT_VALUE, CONFIRMED) VALUES (GEN_ID(GEN_MONETARY, 1), 'IN', '192.168.0.1', 0, 2006, 1, 5000, 3);
INSERT INTO MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, GAME_ID, MON_C_ID, MON_MONEY_VALUE, MON_CREDIT_VALUE, CONFIRMED) VALUES (GEN_ID(GEN_MONETARY, 1), 'IN', '192.168.0.1', 0, 1001, 1500, 1500, 1);
INSERT INTO MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, GAME_ID, MON_C_ID, MON_MONEY_VALUE, MON_CREDIT_VALUE, CONFIRMED) VALUES (GEN_ID(GEN_MONETARY, 1), 'OUT', '192.168.0.1', 0, 1002, 1500, 1500, 1);" \
  >>"$WORK/rows.out" 2>&1 || fail "money records not written"
# Changes of the table's values by this station (1) and by station 12.
sql "INSERT INTO CONFIGURATION_LOG (CL_ID, CLIENT_IP, AUTHOR, ATTR_NAME, OLD_STR_VALUE, NEW_STR_VALUE) VALUES (GEN_ID(GEN_CONFIGURATION_LOG, 1), '192.168.0.0', 'Playboard 1', 'PROOF_BY_STATION_1', '5', '10');
INSERT INTO CONFIGURATION_LOG (CL_ID, CLIENT_IP, AUTHOR, ATTR_NAME, OLD_STR_VALUE, NEW_STR_VALUE) VALUES (GEN_ID(GEN_CONFIGURATION_LOG, 1), '192.168.0.0', 'Playboard 12', 'PROOF_BY_STATION_12', '5', '10');" \
  >>"$WORK/rows.out" 2>&1 || fail "parameter changes not written"
proof_terminal

PROOF_TOUCH_PAUSE=0.8
# the menu at (230, 157) of the 1280 x 1024 screen; the setup menu over it
proof_wait_gui
key_in
touch_at 730 389   # Setup [8]
sleep 1
shot 01-setup-menu
touch_at 360 274   # General [3]: the event log, behind "Please wait..."
sleep 1.5
shot 02-event-log
touch_at 282 832   # Exit
touch_at 390 374   # PB Credits [2]
sleep 1.5
shot 03-credit-log
touch_at 282 832   # Exit
touch_at 550 374   # PB Money [5]
sleep 1.5
shot 03-money-log
touch_at 282 832   # Exit
touch_at 468 274   # Param`s [6]: the parameter log of station 1
sleep 1.5
shot 03-parameter-log
touch_at 282 832   # Exit
touch_at 710 674   # Game Control [20]
sleep 2
shot 04-wheel-control
touch_at 282 832   # Exit
touch_at 870 474   # Master Config [10]
sleep 3
shot 05-network-settings
touch_at 282 832   # Exit
touch_at 870 674   # Statistics [23]
sleep 2
shot 06-statistics
touch_at 282 832   # Exit
# Key programming: the unknown key into free slot 3, first refused, then stored.
key_lines() { cat "$WORK/terminal.log" "$OUT/terminal.out" 2>/dev/null | grep -c "$1"; }
wait_line() {  # wait_line TEXT COUNT: until TEXT has been logged COUNT times
  until [ "$(key_lines "$1")" -ge "$2" ]; do
    [ $SECONDS -lt $DEADLINE ] || fail "no '$1' in the terminal's log"
    sleep 0.2
  done
}
# the middle of the message box (858 x 189 at 211, 418 on the screen), inside
# the page: nothing else there changes while the page waits for a key
box_area() { convert "$1" -crop 600x120+340+450 +repage rgb:- | md5sum; }
# program_shot NAME LINE: presses Program and pictures the result box: shots
# from the press on until one shows the box (its place differs from the
# picture before the press); the box stands 3 s from its first frame, so a
# screenshot that takes longer than that on a busy machine may miss it (said,
# not failed: the stored rows are the checks here)
program_shot() {
  local before i
  import -window root "$WORK/before.png"
  before=$(box_area "$WORK/before.png")
  touch_at 712 329   # Program
  for i in 1 2 3 4; do
    shot "$1" >/dev/null
    [ "$(box_area "$OUT/$1.png")" != "$before" ] && { echo "$PROOF_NAME: $OUT/$1.png"; break; }
    [ "$i" -eq 4 ] && echo "$PROOF_NAME: the result box of $1 was not caught in a picture"
  done
  wait_line "$2" 1
}
touch_at 370 674   # Key program [14]
sleep 1.5
timeout 10 xdotool key F8
touch_at 442 254   # slot 3, free
program_shot 08-key-refused "Key 3 not programmed: KEY_3_RIGHTS"
[ "$(value "SELECT COUNT(*) FROM CONFIGURATION WHERE ATTR_NAME STARTING WITH 'KEY_3_' AND CLIENT_IP <> 'REFUSE'")" = 0 ] ||
  fail "a refused key left values in slot 3"
sql "DELETE FROM CONFIGURATION WHERE CLIENT_IP = 'REFUSE';" >>"$WORK/rows.out" 2>&1 || fail "refusal not lifted"
program_shot 09-key-programmed "Key 3 ("
[ "$(value "SELECT COUNT(*) FROM CONFIGURATION WHERE ATTR_NAME STARTING WITH 'KEY_3_'")" = 4 ] ||
  fail "the key was not stored in slot 3"
sleep 3
touch_at 952 329   # Delete key [0]
shot 10-key-delete-prompt
touch_at 282 832   # Exit
touch_at 282 832   # Exit of the setup menu
touch_at 555 464   # Stations [1]
sleep 1
shot 07-other-stations
touch_at 282 832   # Exit
# The key programming page with its key list not read: the database refuses
# the read of key 1's priority (a number that no integer takes) while key 1
# stays logged in. The page says NOT READ with the reason and offers nothing
# that writes; its Save key [RPT] is refused with the reason. Once the row
# reads again, the next show reads the list.
key_in             # key 1 (every right) in again: the operator menu
touch_at 730 389   # Setup [8]
row KEY_1_PRIORITY 99999999999 ""
touch_at 370 674   # Key program [14]
sleep 1.5
shot 11-key-list-not-read
wait_line "Admin keys could not be read from the database" 1
touch_at 362 832   # Save [RPT]
shot 12-key-list-not-read-refused
wait_line "save refused, not read: admin keys" 1
row KEY_1_PRIORITY 1 ""
touch_at 282 832   # Exit
touch_at 370 674   # Key program [14]: the list is read again
sleep 1.5
shot 13-key-list-read
touch_at 282 832   # Exit
touch_at 282 832   # Exit of the setup menu
grep -q "not built" "$OUT/terminal.out" && fail "a page of the setup menu was not built"
echo "pages_proof: done"
