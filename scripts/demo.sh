#!/usr/bin/env bash
# The local demo, beside the terminal that scripts/run.sh started:
#   scripts/demo.sh note N            a bank note of channel N into the simulated bill acceptor (channels
#                                     of the demo table: 1 = 5, 2 = 10, 3 = 20, 4 = 50, 5 = 100, 6 = 200,
#                                     7 = 500 EUR)
#   scripts/demo.sh key 1|2           key 1 (attendant) or 2 (technician) into the key reader of the
#                                     simulated keyboard; it stays in until
#   scripts/demo.sh key out           takes it out
#   scripts/demo.sh printed           the fields of the last ticket the simulated printer printed
#   scripts/demo.sh ticket [CODE]     a ticket into the bill acceptor: the 18-digit barcode CODE, by
#                                     default the last printed ticket's
#   scripts/demo.sh jackpot           the table's jackpot: pot and status
#   scripts/demo.sh balance           the station's balance in credits
# and, booked straight in the central database (for tests, and without a running terminal):
#   scripts/demo.sh money-in AMOUNT   puts AMOUNT (in the bill currency, e.g. 20 or 2.50) on the station
#   scripts/demo.sh money-out         pays the station's whole balance out
# The run's databases, station and devices come from $RT_RUN_DIR/run.env, which scripts/run.sh
# writes at its start (a variable set in the environment wins); without a run, from scripts/env.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
RUN_ENV="${RT_RUN_DIR:-$PWD/.run}/run.env"
if [ -r "$RUN_ENV" ]; then
  # shellcheck disable=SC1090
  . "$RUN_ENV"
  for v in RT_FB_HOST RT_CENTRAL_DB RT_GAMEMASTER_HOST RT_GAMEMASTER_PORT RT_BUILD_DIR CLIENT_IP ROULETTE_IP LOG_FILENAME; do
    r=RT_RUN_$v
    if [ -z "${!v:-}" ] && [ -n "${!r:-}" ]; then export "$v=${!r}"; fi
  done
fi
. scripts/env.sh
. scripts/terminal-env.sh >/dev/null
ADDR=$CLIENT_IP
[[ "$ADDR" =~ ^[0-9.]+$ ]] || { echo "demo: CLIENT_IP '$ADDR' is not an address" >&2; exit 2; }
export ISC_USER ISC_PASSWORD
DEV_DIR="$(dirname "$LOG_FILENAME")"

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
balance() { echo "demo: station $ADDR ($RT_CENTRAL_DB): $(meter 10) playable + $(meter 11) cashable credits"; }
# device NAME LINE: a command line to a simulated device of the run
device() {
  local fifo="$DEV_DIR/$1.in"
  [ -p "$fifo" ] || { echo "demo: no $1 simulator running (start the terminal with scripts/run.sh)" >&2; exit 1; }
  # The simulator keeps the pipe open; the write cannot wait on a reader that is gone.
  timeout 5 bash -c 'printf "%s\n" "$1" >"$2"' _ "$2" "$fifo" || { echo "demo: the $1 simulator did not take '$2'" >&2; exit 1; }
}
last_ticket() { awk '/^TICKET /{block=""} /^TICKET |^  /{block=block $0 "\n"} END{printf "%s", block}' "$DEV_DIR/printer.out" 2>/dev/null; }

case "${1:-}" in
  note)
    N=${2:-}
    [[ "$N" =~ ^[1-9]$ ]] || { echo "usage: $0 note N (channel 1 to 9)" >&2; exit 2; }
    device acceptor "note $N"
    echo "demo: note of channel $N inserted"
    ;;
  key)
    case "${2:-}" in
      1) device keyboard "keyin 10-20-30-40-50-60-1"; echo "demo: key 1 (attendant) in the key reader; 'demo.sh key out' takes it out" ;;
      2) device keyboard "keyin 10-20-30-40-50-60-2"; echo "demo: key 2 (technician) in the key reader; 'demo.sh key out' takes it out" ;;
      out) device keyboard "keyout"; echo "demo: key taken out" ;;
      *) echo "usage: $0 key 1|2|out" >&2; exit 2 ;;
    esac
    ;;
  printed)
    T=$(last_ticket)
    [ -n "$T" ] || { echo "demo: no ticket printed yet (the CASH OUT key of the bottom bar prints one)"; exit 1; }
    printf '%s\n' "$T"
    ;;
  ticket)
    CODE=${2:-}
    if [ -z "$CODE" ]; then
      CODE=$(last_ticket | sed -n 's/^  barcode: //p')
      [ -n "$CODE" ] || { echo "demo: no ticket printed yet; give its 18-digit barcode" >&2; exit 1; }
    fi
    [[ "$CODE" =~ ^[0-9]{18}$ ]] || { echo "usage: $0 ticket [CODE] (18 digits)" >&2; exit 2; }
    device acceptor "ticket $CODE"
    echo "demo: ticket $CODE inserted"
    ;;
  jackpot)
    out=$(sql "SELECT RES_POT_VALUE_CENTS, RES_JACKPOT_STATUS FROM J_STATUS('GOLD');") || exit 1
    read -r cents status <<<"$(echo $out)"
    printf 'demo: jackpot GOLD: %d.%02d EUR, %s\n' $((cents / 100)) $((cents % 100)) "$status"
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
  *) echo "usage: $0 note N | key 1|2|out | printed | ticket [CODE] | jackpot | balance | money-in AMOUNT | money-out" >&2; exit 2 ;;
esac
