#!/usr/bin/env bash
# The terminal under Xvfb with a simulated bank-note acceptor: a 20 EUR note
# inserted into the simulator becomes the player's credit on the screen
# (screenshots before and after, the booked money and the bill road's log
# lines checked).
#
# Its own databases, game master, X display and temp folder
# (tests/support/proof.sh); the run is bounded (RT_PROOF_SECONDS, default 240).
#
# Usage: tests/devices/note_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/proof)
# Exit 77 (skipped) when the terminal, the game master, the X tools or the
# database server are missing.
set -uo pipefail
. "$(dirname "$0")/../support/proof.sh"
proof_init note_proof "${1:-}" proof
DEVSIM=$BUILD_DIR/sim/devices/rt_devsim
proof_need_built terminal "$BIN"
proof_need_built "game master" "$SIM"
proof_need_built "device simulator" "$DEVSIM"
proof_need Xvfb import convert python3 isql-fb
proof_need_db
proof_databases
proof_gamemaster
proof_display
proof_terminal_env

# the station's bank-note acceptor: the simulator on a pseudo-terminal
FIFO=$WORK/acceptor.in
"$DEVSIM" id003 "$FIFO" >"$WORK/acceptor.out" 2>&1 </dev/null &
proof_track $!
ACC_PORT=$(proof_pty "$WORK/acceptor.out") || fail "the acceptor simulator did not start"
row BILL_ACC_TYPE 266240 266240
row BILL_ACC_PORT NULL "$ACC_PORT"
proof_terminal

meter() {  # the station's meter: playable 10, cashable 11
  value "SELECT FIRST 1 RES_COUNTER_VALUE FROM GET_DIGITAL_CNT('$CLIENT_IP', $1)"
}

# the terminal starts, registers and shows the board with bets open
sleep 10
wait_phase 120 21 22 || exit 1
sleep 2
grep -q "load OK" "$LOG_FILENAME" || fail "the acceptor driver did not start"
shot note-1-before
BEFORE=$(meter 11)
# a 20 EUR note (channel 3 of the demo table) into the acceptor
timeout 5 bash -c 'printf "note 3\n" >"$1"' _ "$FIFO" || fail "the simulator took no note"
BOOKED="BA:Bill confirmed. MCID was assigned 2000 credits."
for _ in $(seq 100); do
  grep -q "$BOOKED" "$LOG_FILENAME" && break
  sleep 0.1
done
grep -q "$BOOKED" "$LOG_FILENAME" || { grep "BA" "$LOG_FILENAME" | tail -5; fail "the note was not booked"; }
sleep 1.5
shot note-2-after
AFTER=$(meter 11)
[ "$((AFTER - ${BEFORE:-0}))" = 2000 ] || fail "cashable credit $BEFORE -> $AFTER, not +2000"
same_credit_field note-1-before note-2-after && fail "the credit field did not change"
echo "note_proof: done"
