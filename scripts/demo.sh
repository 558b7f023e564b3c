#!/usr/bin/env bash
# Money for the local demo, booked in the central database as the station's
# money devices would book it (until the bill acceptor and ticket printer
# simulators take this role):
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
  *) echo "usage: $0 money-in AMOUNT | money-out | balance" >&2; exit 2 ;;
esac
