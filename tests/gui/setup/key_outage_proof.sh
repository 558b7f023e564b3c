#!/usr/bin/env bash
# The running terminal under Xvfb with its central database behind a relay
# that can fall silent: key 1 (every right, service key F1) opens the
# operator menu; during an outage the key programming page says its key list
# is not read, the key is taken out and presented again and is refused; once
# the database answers again, the key left in opens the operator menu by
# itself (how long after the database answered is printed), and logs in at
# once when taken out and put in again. Each is screenshot for a look.
#
# Its own databases, game master, X display and temp folder
# (tests/support/proof.sh); the run is bounded (RT_PROOF_SECONDS, default 240).
#
# Usage: tests/gui/setup/key_outage_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/key_outage_proof)
# Exit 77 (skipped) when the terminal, the game master, the X tools or the database are missing.
set -uo pipefail
. "$(dirname "$0")/../../support/proof.sh"
proof_init key_outage_proof "${1:-}" key_outage_proof
proof_need_built terminal "$BIN"
proof_need_built "game master" "$SIM"
proof_need Xvfb xdotool import convert python3 isql-fb
proof_need_db
proof_databases keyoutage
proof_gamemaster
proof_display
proof_terminal_env
proof_admin_key yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy

# The terminal reaches the database (its own and the jackpot's) through the relay.
case "$FB" in */*) FB_PORT=${FB#*/} ;; *) FB_PORT=3050 ;; esac
python3 tests/support/tcp_relay.py "$FB_PORT" "$WORK/relay.port" >"$WORK/relay.out" 2>&1 &
RELAY_PID=$!
proof_track "$RELAY_PID"
for _ in $(seq 100); do [ -s "$WORK/relay.port" ] && break; sleep 0.1; done
[ -s "$WORK/relay.port" ] || fail "the relay did not start: $(cat "$WORK/relay.out")"
export DB_SRV="127.0.0.1/$(cat "$WORK/relay.port")"
proof_terminal

PROOF_TOUCH_PAUSE=0.8
count() { grep -c -- "$1" "$OUT/terminal.out" 2>/dev/null; }
wait_line() {  # wait_line TEXT COUNT: until TEXT has been logged COUNT times
  until [ "$(count "$1")" -ge "$2" ]; do
    [ $SECONDS -lt $DEADLINE ] || fail "no '$1' (${2}x) in the terminal's log"
    sleep 0.2
  done
}
# the operator menu's keys (PayIN to Power) on the screen
menu_area() { convert "$OUT/$1.png" -crop 250x190+517+290 +repage rgb:- | md5sum; }
KEY1="Key 1 (\*\*-\*\*-\*\*-\*\*-\*\*-\*\*-77) was inserted"

proof_wait_gui
key_in             # F1: key 1, every right: the operator menu
wait_line "$KEY1" 1
sleep 1
shot 01-menu
touch_at 730 389   # Setup [8]
sleep 1
kill -USR1 "$RELAY_PID"   # the database falls silent
touch_at 370 674   # Key program [14]: its key list cannot be read
wait_line "Admin keys could not be read from the database. No key is accepted." 1
sleep 1.5
shot 02-key-page-outage
touch_at 282 832   # Exit
touch_at 282 832   # Exit of the setup menu
timeout 10 xdotool key F2   # the key out: the menu closes
sleep 1
key_in             # the same key, during the outage: refused
wait_line "refused: the admin keys could not be read from the database" 1
sleep 1
shot 03-key-refused-during-outage
[ "$(count "$KEY1")" -eq 1 ] || fail "a key logged in during the outage"
[ "$(menu_area 03-key-refused-during-outage)" != "$(menu_area 01-menu)" ] ||
  fail "the operator menu is shown for a refused key"

# The outage lasts RT_OUTAGE_SECONDS (default 35): the list is read again
# every 10 s meanwhile and none of those reads is answered.
sleep "${RT_OUTAGE_SECONDS:-35}"
[ "$(count "$KEY1")" -eq 1 ] || fail "a key logged in during the outage"
# The database answers again: the key left in the reader logs in by itself
# once the list is read again (every 10 s), with no need to take it out.
kill -USR2 "$RELAY_PID"
ANSWERED=$(date +%s.%N)
wait_line "$KEY1" 2
LOGGED_IN=$(date +%s.%N)
wait_line "Admin keys were read from the database again. Keys are accepted." 1
echo "key_outage_proof: the key left in the reader logged in $(awk -v a="$ANSWERED" -v b="$LOGGED_IN" \
  'BEGIN { printf "%.1f", b - a }') s after the database answered again (reference: at most one re-read's pace, 10 s, plus one read of the list)"
sleep 1
shot 04-menu-after-outage
[ "$(menu_area 04-menu-after-outage)" = "$(menu_area 01-menu)" ] ||
  fail "the operator menu did not open for the key left in the reader"
timeout 10 xdotool key F2   # taken out and put in again: at once
sleep 1
key_in
wait_line "$KEY1" 3
echo "key_outage_proof: done"
