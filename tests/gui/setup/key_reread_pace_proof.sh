#!/usr/bin/env bash
# The running terminal under Xvfb with its central database 40 ms away (a
# relay that passes every answer 40 ms late) and one key row refused for good
# (OWNER_KEY_3_CODE holds a number no integer takes, from the moment the key
# programming page reads the list: key 1 opens it and leaves): the key list
# cannot be read and is read again every 10 s. Measured meanwhile, for RT_PACE_SECONDS
# (default 120): the main loop's longest turn in every 10 s (a probe put in
# front of the terminal times the gaps between its looks for events), and,
# game by game, how long after the game master the station opened betting and
# how long the player had to bet (the game master's close of betting less the
# station's opening). Key 1 is put in (F1) and refused; once the row reads
# again it logs in, still in the reader.
#
# Its own databases, game master, X display and temp folder
# (tests/support/proof.sh).
#
# Usage: tests/gui/setup/key_reread_pace_proof.sh [BUILD_DIR]   (figures in BUILD_DIR/key_reread_pace_proof)
# Exit 77 (skipped) when the terminal, the game master, the X tools or the database are missing.
set -uo pipefail
. "$(dirname "$0")/../../support/proof.sh"
PACE_SECONDS=${RT_PACE_SECONDS:-120}
proof_init key_reread_pace_proof "${1:-}" key_reread_pace_proof $((PACE_SECONDS + 200))
proof_need_built terminal "$BIN"
proof_need_built "game master" "$SIM"
proof_need Xvfb xdotool python3 isql-fb cc
proof_need_db
proof_databases keyreread
proof_gamemaster
proof_display
proof_terminal_env
proof_admin_key yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy

cc -shared -fPIC -O2 -o "$WORK/turn_gap_probe.so" tests/support/turn_gap_probe.c -ldl -lpthread ||
  fail "the probe did not build"

# The terminal reaches the database (its own and the jackpot's) through the relay.
case "$FB" in */*) FB_PORT=${FB#*/} ;; *) FB_PORT=3050 ;; esac
python3 tests/support/tcp_relay.py "$FB_PORT" "$WORK/relay.port" 40 >"$WORK/relay.out" 2>&1 &
RELAY_PID=$!
proof_track "$RELAY_PID"
for _ in $(seq 100); do [ -s "$WORK/relay.port" ] && break; sleep 0.1; done
[ -s "$WORK/relay.port" ] || fail "the relay did not start: $(cat "$WORK/relay.out")"
export DB_SRV="127.0.0.1/$(cat "$WORK/relay.port")"
GAPS=$OUT/turn_gaps.txt
: >"$GAPS"
export RT_TURN_GAP_FILE=$GAPS
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
LD_PRELOAD=$WORK/turn_gap_probe.so proof_terminal
unset LD_PRELOAD

count() { grep -c -- "$1" "$OUT/terminal.out" 2>/dev/null; }
wait_line() {  # wait_line TEXT COUNT: until TEXT has been logged COUNT times
  until [ "$(count "$1")" -ge "$2" ]; do
    [ $SECONDS -lt $DEADLINE ] || fail "no '$1' (${2}x) in the terminal's log"
    sleep 0.2
  done
}
proof_wait_gui
# For comparison: the same windows while the key list reads (nothing re-read).
: >"$GAPS"
until [ "$(wc -l <"$GAPS")" -ge 3 ]; do   # three windows
  [ $SECONDS -lt $DEADLINE ] || fail "the probe wrote no windows"
  sleep 1
done
cp "$GAPS" "$OUT/turn_gaps_list_read.txt"
PROOF_TOUCH_PAUSE=0.8
key_in             # F1: key 1, every right: the operator menu
wait_line "Key 1 (\*\*-\*\*-\*\*-\*\*-\*\*-\*\*-77) was inserted" 1
sleep 1
touch_at 730 389   # Setup [8]
sleep 1
row OWNER_KEY_3_CODE 99999999999 ""   # its read is refused from now on: no integer takes it
touch_at 370 674   # Key program [14]: it reads the list, which cannot be read
wait_line "Admin keys could not be read from the database. No key is accepted." 1
sleep 1
touch_at 282 832   # Exit
touch_at 282 832   # Exit of the setup menu
timeout 10 xdotool key F2   # the key out: the menu closes
sleep 1
key_in             # key 1 again: refused, the list not read; it stays in
wait_line "refused: the admin keys could not be read from the database" 1

# Game by game: the game master's phases (asked every 50 ms) beside the
# station's "Bets are allowed." lines, each stamped when it appears.
: >"$GAPS"   # from here on
python3 - "$PORT" "$OUT/terminal.out" "$PACE_SECONDS" >"$OUT/betting.txt" <<'PY'
import socket, sys, time, xmlrpc.client
port, log, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
socket.setdefaulttimeout(2)
gm = xmlrpc.client.ServerProxy("http://127.0.0.1:%s/RPC2" % port)
f = open(log, errors="replace")
f.seek(0, 2)
end = time.monotonic() + seconds
last, opened, closed, allowed = None, [], [], []
buf = ""
while time.monotonic() < end:
    now = time.monotonic()
    try:
        phase = gm.GetGameState()[0]
    except Exception:
        phase = None
    if phase is not None:
        if phase in (21, 22, 23, 24) and last not in (21, 22, 23, 24):
            opened.append(now)
        if phase == 30 and last != 30:
            closed.append(now)
        last = phase
    buf += f.read()
    while "\n" in buf:
        line, buf = buf.split("\n", 1)
        if "Bets are allowed." in line:
            allowed.append(time.monotonic())
    time.sleep(0.05)
for o in opened:
    a = [t for t in allowed if t >= o - 0.5]
    c = [t for t in closed if t > o]
    if not c:
        if a:
            print("game master opened at %6.1f s: the station opened %.1f s later; still open when the measuring "
                  "ended" % (o - opened[0], a[0] - o))
        continue
    if not a or a[0] > c[0]:
        print("game master opened at %6.1f s: the station did not open betting before it closed" % (o - opened[0]))
        continue
    print("game master opened at %6.1f s: the station opened %.1f s later; betting time at the station %.1f s "
          "(the game master's %.1f s)" % (o - opened[0], a[0] - o, c[0] - a[0], c[0] - o))
PY
cat "$OUT/betting.txt"
echo "main loop's longest turn per 10 s window (ms since the probe's start, longest gap in ms, looks for events)"
echo "while the list read (nothing re-read):"
cat "$OUT/turn_gaps_list_read.txt"
echo "while the list was read again every 10 s, one row refused:"
cat "$GAPS"
[ "$(count "Admin keys were read from the database again")" -eq 0 ] || fail "the list read with its row refused"

# The row reads again: the key still in the reader logs in.
row OWNER_KEY_3_CODE 0 ""
wait_line "Admin keys were read from the database again. Keys are accepted." 1
wait_line "Key 1 (\*\*-\*\*-\*\*-\*\*-\*\*-\*\*-77) was inserted" 2
echo "key_reread_pace_proof: the key put in during the outage logged in once the list read"
echo "key_reread_pace_proof: done"
