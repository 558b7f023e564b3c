#!/usr/bin/env bash
# The running terminal under Xvfb whose central database falls silent while
# it starts (a relay that passes nothing more) for longer than the start-up's
# bound of 30 s: the station comes up out of service. Then the database
# answers again: the station reads what it plays with, stops in order, starts
# anew by itself and plays (bets are allowed on the next game). The times
# from the database's answer on are printed; the screen is shot before and
# after for a look.
#
# With RT_PROOF_STOP_IN_ANEW=1 an operator's SIGTERM follows the line that the
# station can be read again at once (the terminal is then in the stop before
# it starts anew): the run ends in order with status 0 and never plays again
# ("The stop took ..." its last line, one main loop); the lines are printed.
#
# Its own database, game master, X display and temp folder
# (tests/support/proof.sh); the run is bounded (RT_PROOF_SECONDS, default 300).
#
# Usage: tests/app/run_start_outage_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/start_outage_proof)
# Exit 77 (skipped) when the terminal, the game master, the X tools or the database are missing.
set -uo pipefail
. "$(dirname "$0")/../support/proof.sh"
STOP_IN_ANEW=${RT_PROOF_STOP_IN_ANEW:-0}
if [ "$STOP_IN_ANEW" = 1 ]; then
  proof_init start_outage_stop_proof "${1:-}" start_outage_stop_proof 300
else
  proof_init start_outage_proof "${1:-}" start_outage_proof 300
fi
proof_need_built terminal "$BIN"
proof_need_built "game master" "$SIM"
proof_need Xvfb import python3 isql-fb
proof_need_db
proof_databases startoutage
proof_gamemaster
proof_display
proof_terminal_env
# What the libraries keep until the process ends is no leak of the terminal's.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/system/app_lsan.supp}

# The terminal reaches its database through the relay.
case "$FB" in */*) FB_PORT=${FB#*/} ;; *) FB_PORT=3050 ;; esac
python3 tests/support/tcp_relay.py "$FB_PORT" "$WORK/relay.port" >"$WORK/relay.out" 2>&1 &
RELAY_PID=$!
proof_track "$RELAY_PID"
for _ in $(seq 100); do [ -s "$WORK/relay.port" ] && break; sleep 0.1; done
[ -s "$WORK/relay.port" ] || fail "the relay did not start: $(cat "$WORK/relay.out")"
export DB_SRV="127.0.0.1/$(cat "$WORK/relay.port")"
unset DB_START_TIMEOUT  # the start-up's own bound: 30 s

LOG=$WORK/terminal.log
proof_at_cleanup 'cp -f "$LOG" "$OUT/terminal.log" 2>/dev/null'
count() { grep -c -- "$2" "$1" 2>/dev/null; }
wait_in() {  # wait_in FILE TEXT COUNT
  until [ "$(count "$1" "$2")" -ge "$3" ]; do
    [ $SECONDS -lt $DEADLINE ] || fail "no '$2' (${3}x) in $1"
    terminal_alive || fail "the terminal ended: $(tail -n 5 "$OUT/terminal.out")"
    sleep 0.1
  done
}
now_ms() { date +%s%3N; }

proof_terminal
# The database falls silent once the game's module is made: every read of
# the start-up from there on goes unanswered.
wait_in "$OUT/terminal.out" "application::Module GameClient1 added." 1
kill -USR1 "$RELAY_PID"
T_SILENT=$(now_ms)
wait_in "$OUT/terminal.out" "the station does not take play" 1
T_BOUND=$(now_ms)
wait_in "$OUT/terminal.out" "Main loop running" 1
wait_in "$LOG" "The station is out of service" 1
sleep 10   # out of service, the database still silent: no new start
[ "$(count "$LOG" "can be read again")" -eq 0 ] || fail "started anew while the database was silent"
[ "$(count "$LOG" "Bets are allowed.")" -eq 0 ] || fail "bets allowed while out of service"
shot 01-out-of-service

kill -USR2 "$RELAY_PID"   # the database answers again
T_OPEN=$(now_ms)
if [ "$STOP_IN_ANEW" = 1 ]; then
  # The SIGTERM as soon as the line is out (the stop before the new start
  # follows it at once).
  READ_LINE="The station's settings and balance can be read again"
  timeout "$(left)" bash -c 'tail -n +1 -F --pid="$1" "$2" 2>/dev/null | grep -m1 -q "$3"' _ \
    "$TERM_PID" "$OUT/terminal.out" "$READ_LINE" || true
  kill -TERM "$TERM_PID"
  T_SIG=$(now_ms)
  grep -q "$READ_LINE" "$OUT/terminal.out" || fail "no '$READ_LINE' before the time was over"
  for _ in $(seq 600); do terminal_alive || break; sleep 0.1; done
  terminal_alive && fail "the terminal did not end on the SIGTERM"
  wait "$TERM_PID"
  STATUS=$?
  T_END=$(now_ms)
  echo "$PROOF_NAME: SIGTERM $((T_SIG - T_OPEN)) ms after the database answered; the terminal ended" \
    "$((T_END - T_SIG)) ms later with status $STATUS"
  grep -n -e "$READ_LINE" -e "received. Exiting" -e "The terminal starts anew" -e "A stop was asked" \
    -e "Start-up stopped" -e "Terminal shut down" -e "Main loop running" -e "ROULETTE_CLIENT_INIT" \
    -e "The stop took" "$OUT/terminal.out" | sed 's/^/  /'
  [ "$STATUS" -eq 0 ] || fail "the terminal ended with status $STATUS"
  [ "$(count "$OUT/terminal.out" "Main loop running")" -eq 1 ] || fail "a second main loop ran"
  [ "$(count "$OUT/terminal.out" "ROULETTE_CLIENT_INIT")" -eq 1 ] || fail "a second start-up ran"
  LAST=$(grep -v '^[[:space:]]*$' "$OUT/terminal.out" | tail -n 1)
  case "$LAST" in "The stop took "*) ;; *) fail "the last line is not the stop's figure: $LAST" ;; esac
  echo "$PROOF_NAME: ok"
  exit 0
fi
wait_in "$LOG" "The station's settings and balance can be read again" 1
T_READ=$(now_ms)
wait_in "$OUT/terminal.out" "The terminal starts anew." 1
T_ANEW=$(now_ms)
wait_in "$OUT/terminal.out" "Main loop running" 2
T_LOOP=$(now_ms)
BETS_BEFORE=$(count "$LOG" "Bets are allowed.")
wait_in "$LOG" "Bets are allowed." $((BETS_BEFORE + 1))
T_BETS=$(now_ms)
sleep 2
shot 02-playing
OUTS=$(count "$LOG" "The station is out of service")
[ "$OUTS" -eq 1 ] || fail "out of service again after the new start ($OUTS lines)"

echo "$PROOF_NAME: silent $(( (T_BOUND - T_SILENT) / 1000 )) s until the start-up's bound ran out (out of service)"
echo "$PROOF_NAME: from the database's answer: read again after $((T_READ - T_OPEN)) ms, started anew after" \
  "$((T_ANEW - T_OPEN)) ms, main loop after $((T_LOOP - T_OPEN)) ms, bets allowed after $((T_BETS - T_OPEN)) ms"
grep -h -e "can be read again" -e "out of service" -e "Bets are allowed" "$LOG" | head -n 8 | sed 's/^/  /'

kill -TERM "$TERM_PID"
for _ in $(seq 300); do terminal_alive || break; sleep 0.1; done
terminal_alive && fail "the terminal did not end on SIGTERM"
wait "$TERM_PID"
STATUS=$?
[ "$STATUS" -eq 0 ] || fail "the terminal ended with status $STATUS"
echo "$PROOF_NAME: ok"
