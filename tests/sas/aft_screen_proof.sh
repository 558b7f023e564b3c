#!/usr/bin/env bash
# The terminal under Xvfb moved by an AFT host: the host simulator (on a
# pseudo-terminal of its own) locks it and transfers 25.00 in; the player bets
# a chip on red and red wins, which takes the credit over the AFT pay-out
# limit, so the terminal asks the host to take the win and the host transfers
# the win to itself; then the player touches CASH OUT and the host answers the
# terminal's cash-out request with a transfer of everything to the host.  The
# player's credit on the screen follows (screenshots before, after the
# transfer in, after the win went to the host and after the cash-out), and the
# booked balance follows in the central database.
#
# Its own databases, game master, X display and temp folder
# (tests/support/proof.sh); the run is bounded (RT_PROOF_SECONDS, default 240).
#
# Usage: tests/sas/aft_screen_proof.sh [BUILD_DIR]   (screenshots in BUILD_DIR/proof)
# Exit 77 (skipped) when the terminal, the simulators, the X tools or the
# database client are missing.
set -uo pipefail
. "$(dirname "$0")/../support/proof.sh"
proof_init aft_proof "${1:-}" proof 360
HOST=$BUILD_DIR/sim/sashost/sashost
proof_need_built terminal "$BIN"
proof_need_built "game master" "$SIM"
proof_need_built "host simulator" "$HOST"
proof_need Xvfb xdpyinfo xdotool import convert python3 isql-fb
proof_need_db
proof_databases
proof_gamemaster
proof_display
proof_terminal_env

balance() {  # the station's credits, playable and cashable
  value "SELECT FIRST 1 RES_CRE_PLAY + RES_CRE_CACHE FROM C_GET_CRE('$CLIENT_IP', 0)"
}
until_line() {  # until_line TEXT SECONDS: waits for the host's output line
  local end=$((SECONDS + $2))
  [ "$2" -gt "$(left)" ] && end=$((SECONDS + $(left)))
  while [ $SECONDS -lt $end ]; do
    grep -q "$1" "$WORK/host.out" && return 0
    kill -0 "$HOST_PID" 2>/dev/null || break
    sleep 0.2
  done
  echo "aft_proof: no '$1' from the host"; cat "$WORK/host.out"; return 1
}

# The host: link up, then each step waits for the go of this script.
cat >"$WORK/host.script" <<SCRIPT
linkup 1 150
await $WORK/go1 120
aftlock 1 3 3000
aftin 1 2500 IN-1
aftcancel 1
await $WORK/go2 300
SCRIPT
"$HOST" --pty "$WORK/host.script" >"$WORK/host.out" 2>&1 </dev/null &
HOST_PID=$!
proof_track "$HOST_PID"
LINE=$(proof_pty "$WORK/host.out") || fail "the host simulator did not start"
row ONLINE_SYSTEM_TYPE 2101248 ""
row ONLINE_SYSTEM_PORT 0 "$LINE"
# 25.00 of pay-out limit: the credit is over it only after the win, and back
# under it when the host has taken the win
row AFT_MAX_PAY_OUT 25 25
# the proof plays at the first denomination (0.01): no choice waiting behind a
# message (a message outranks it) to catch the chip meant for the board
row ALLOW_DENOMINATION_SELECT_WHILE_PLAYING 1 1
proof_terminal aft-terminal.out

until_line "linkup up" 150 || exit 1
sleep 12  # the player screen is up once the first game runs
shot aft-1-before
B0=$(balance)
touch "$WORK/go1"
until_line "^aftin IN-1" 60 || exit 1
grep -q "^aftin IN-1 status 00 cashable 2500" "$WORK/host.out" || { cat "$WORK/host.out"; fail "transfer in failed"; }
until_line "^aftcancel" 10 || exit 1
sleep 0.5
shot aft-2-in-message
sleep 4
shot aft-3-after-in
B1=$(balance)
[ "$((B1 - ${B0:-0}))" = 2500 ] || fail "balance $B0 -> $B1, not +2500"
same_credit_field aft-1-before aft-3-after-in && fail "the credit field did not change after the transfer in"
PROOF_TOUCH_PAUSE=0.5
# One chip on red, and red wins: the credit is then over the pay-out limit,
# so the win goes to the host (exception 0x6B, the host's 0x90 transfer).
wait_phase 120 21 22 || exit 1
sleep 1
rpc SimNextWinNumber 1 >/dev/null
touch_at 556 689
sleep 1
shot aft-4-bet-on-red
# (the host asks again when the terminal refuses while the game still runs)
until_line "^cashout .* type 90$" 150 || exit 1
WIN_LINE=$(grep -m1 "^cashout .* type 90$" "$WORK/host.out")
echo "$WIN_LINE" | grep -q " status 01 .* type 90$" || { cat "$WORK/host.out"; fail "the win did not go to the host"; }
W=$(echo "$WIN_LINE" | sed -n 's/.* cashable \([0-9]*\) .*/\1/p')
sleep 4.5
shot aft-5-win-to-host
BW=$(balance)
# status 01: the part asked for that is the win.  Red pays twice the stake:
# the host has the whole win, and the player's credit is less the stake
[ "${W:-0}" -gt 0 ] && [ $((W % 2)) = 0 ] || fail "win to the host: '$W'"
[ "$BW" = $((B1 - W / 2)) ] || fail "balance $B1 -> $BW after the win of $W went to the host, not $((B1 - W / 2))"
# the player's CASH OUT key (bottom left)
touch_at 106 952
sleep 0.5
shot aft-6-payout-page
# its OK: the whole credit
touch_at 644 646
until_line "^cashout .* type 80$" 40 || exit 1
grep -q "^cashout H[0-9]* status 00 cashable $BW .* type 80$" "$WORK/host.out" || { cat "$WORK/host.out"; fail "cash-out failed"; }
sleep 4.5
shot aft-7-after-cashout
B2=$(balance)
[ "$B2" = "$B0" ] || fail "balance $BW -> $B2, not back to $B0"
same_credit_field aft-3-after-in aft-7-after-cashout && fail "the credit field did not change after the cash-out"
same_credit_field aft-1-before aft-7-after-cashout || fail "the credit field shows other than before the transfers"
touch "$WORK/go2"
grep -E "^(aft|linkup|cashout)" "$WORK/host.out"
echo "aft_proof: done"
