#!/usr/bin/env bash
# Money for the local demo:
#   scripts/demo.sh note N            puts a bank note of channel N into the simulated bill acceptor
#                                     of the terminal started by scripts/run.sh (channels of the demo
#                                     table: 1 = 5, 2 = 10, 3 = 20, 4 = 50, 5 = 100, 6 = 200, 7 = 500 EUR)
# and, booked straight in the central database (for tests, and without a running terminal):
#   scripts/demo.sh money-in AMOUNT   puts AMOUNT (in the bill currency, e.g. 20 or 2.50) on the station
#   scripts/demo.sh money-out         pays the station's whole balance out
#   scripts/demo.sh balance           prints the station's balance in credits
# The station is CLIENT_IP (default 192.168.0.1, the terminal of scripts/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
. scripts/terminal-env.sh >/dev/null
ADDR=$CLIENT_IP
[[ "$ADDR" =~ ^[0-9.]+$ ]] || { echo "demo: CLIENT_IP '$ADDR' is not an address" >&2; exit 2; }
export ISC_USER ISC_PASSWORD

sql() {  # the statement's output; fails when the database refuses it
  local out
  out=$(printf 'SET HEADING OFF;\n%s\nCOMMIT;\n' "$1" | timeout 30 isql-fb -q "$RT_FB_HOST:$RT_CENTRAL_DB" 2>&1) || {
    echo "demo: the database did not answer: $out" >&2
    return 1
  }
  if printf '%s' "$out" | grep -q -E 'Statement failed|SQLSTATE'; then
    echo "demo: $out" >&2
    return 1
  fi
  printf '%s\n' "$out"
}
meter() { sql "SELECT RES_COUNTER_VALUE FROM GET_DIGITAL_CNT('$ADDR', $1);" | tr -dc '0-9-'; }
balance() { echo "demo: station $ADDR: $(meter 10) playable + $(meter 11) cashable credits"; }

case "${1:-}" in
  note)
    N=${2:-}
    [[ "$N" =~ ^[1-9]$ ]] || { echo "usage: $0 note N (channel 1 to 9)" >&2; exit 2; }
    FIFO="$(dirname "$LOG_FILENAME")/acceptor.in"
    [ -p "$FIFO" ] || { echo "demo: no bill acceptor simulator running (start the terminal with scripts/run.sh)" >&2; exit 1; }
    # The simulator keeps the pipe open; the write cannot wait on a reader that is gone.
    timeout 5 bash -c 'printf "note %s\n" "$1" >"$2"' _ "$N" "$FIFO" || { echo "demo: the bill acceptor simulator did not take the note" >&2; exit 1; }
    echo "demo: note of channel $N inserted"
    ;;
  money-in)
    AMOUNT=${2:-}
    [[ "$AMOUNT" =~ ^[0-9]{1,6}(\.[0-9]{1,2})?$ ]] || { echo "usage: $0 money-in AMOUNT (e.g. 20 or 2.50)" >&2; exit 2; }
    # Kind 1001: playable credit worth 1 in money per unit (100 credits).
    out=$(sql "SELECT RESULT, RES_CREDIT_VALUE FROM C_MONEY_IN('$ADDR', 0, 1001, $AMOUNT, 1);") || exit 1
    read -r result credits <<<"$(echo $out)"
    [ "$result" = "0" ] || { echo "demo: money-in refused (result $result)" >&2; exit 1; }
    echo "demo: $AMOUNT in: $credits credits"
    balance
    ;;
  money-out)
    total=0
    for m in 10 11; do
      have=$(meter $m)
      [ "${have:-0}" -gt 0 ] || continue
      kind=$([ $m = 10 ] && echo 1001 || echo 1002)  # odd kinds pay the playable part, even the cashable
      out=$(sql "SELECT RESULT, RES_MONEY_VALUE FROM C_MONEY_OUT('$ADDR', 0, $kind, $have);") || exit 1
      read -r result money <<<"$(echo $out)"
      [ "$result" = "0" ] || { echo "demo: money-out refused (result $result)" >&2; exit 1; }
      total=$((total + have))
    done
    echo "demo: $total credits paid out"
    balance
    ;;
  balance) balance ;;
  *) echo "usage: $0 note N | money-in AMOUNT | money-out | balance" >&2; exit 2 ;;
esac
