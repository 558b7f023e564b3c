# The common set-up of the scripts that run the whole terminal under a virtual
# X server.  Everything a proof talks to is its own: a fresh central database
# that holds the jackpot too (file rt_t_<run>_<pid>_*.fdb, dropped at the end, or by the test
# support's orphan sweep when the script is killed), a game master on an
# ephemeral port, its own X display and temp folder.  The run is bounded
# (RT_PROOF_SECONDS) and every process it started is ended by the exit trap.
#
# Source it from a proof (after `set -uo pipefail`), then:
#   proof_init NAME BUILD_DIR OUT_SUBDIR [SECONDS]  paths, WORK folder, exit trap, deadline
#   proof_need_built LABEL PATH / proof_need TOOLS... / proof_need_db   exit 77 when missing
#   proof_databases [TAG]      the proof's own databases from db/create.sh
#   proof_gamemaster           its game master on an ephemeral port (PORT, SIM_PID)
#   proof_display              the virtual X server (tests/support/xvfb.sh)
#   proof_terminal_env [HISTORY_DIR]  the terminal's environment (scripts/terminal-env.sh)
#   proof_terminal [OUT_FILE]  the terminal started in the background (TERM_PID)
#   proof_track PID / proof_at_cleanup COMMAND   more to end at exit
#   fail_run TEXT RUN_OUT [LOG]  a failure of scripts/run.sh, with its last lines and the log's
# and the helpers sql, value, row, shot, touch_at, rpc, wait_phase ...

PROOF_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$PROOF_ROOT/tests/support/xvfb.sh"

PROOF_NAME=proof
XVFB_PID="" TERM_PID="" SIM_PID="" WORK="" PROOF_DBS=0
PROOF_PIDS=() PROOF_HOOKS=()

# proof_init NAME BUILD_DIR OUT_SUBDIR [SECONDS]: BUILD_DIR may be empty
# (RT_BUILD_DIR, else build) or relative to the source tree; screenshots go to
# RT_PROOF_DIR, else BUILD_DIR/OUT_SUBDIR.  The run ends after SECONDS
# (RT_PROOF_SECONDS wins; default 240).
proof_init() {
  PROOF_NAME=$1
  cd "$PROOF_ROOT" || exit 1
  ROOT=$PROOF_ROOT
  BUILD_DIR=${2:-${RT_BUILD_DIR:-build}}
  case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
  . scripts/env.sh >/dev/null
  BIN=$BUILD_DIR/src/app/roulette_terminal
  SIM=$BUILD_DIR/sim/gamemaster
  OUT=${RT_PROOF_DIR:-$BUILD_DIR/$3}
  DEADLINE=$((SECONDS + ${RT_PROOF_SECONDS:-${4:-240}}))
  FB=${RT_FB_HOST:-127.0.0.1}
  CENTRAL=""
  trap proof_cleanup EXIT
  trap 'exit 1' INT TERM
}

skip() { echo "$PROOF_NAME: $*; skipped"; exit 77; }
fail() { echo "$PROOF_NAME: $*"; exit 1; }
# proof_tail LABEL FILE: the last 15 lines of the file, indented, with the
# database password masked (a log line never shows it in clear)
proof_tail() {
  local text pw
  if [ ! -s "$2" ]; then
    echo "  ($1: nothing in $2)"
    return 0
  fi
  text=$(tail -n 15 "$2")
  for pw in "${ISC_PASSWORD:-}" "${RT_FB_PASS:-}" "${DB_PASS:-}"; do
    [ -z "$pw" ] || text=${text//"$pw"/"****"}
  done
  echo "  --- $1 ($2), its last lines:"
  printf '%s\n' "$text" | sed 's/^/  | /'
}
# fail_run TEXT RUN_OUT [TERMINAL_LOG]: fails the proof that started
# scripts/run.sh, with what run.sh said last and the end of the terminal's log
fail_run() {
  echo "$PROOF_NAME: $1"
  proof_tail "the output of scripts/run.sh" "$2"
  [ -z "${3:-}" ] || proof_tail "the terminal's log" "$3"
  exit 1
}
left() { echo $((DEADLINE - SECONDS)); }

# proof_need_built LABEL PATH: skipped when the program is not built
proof_need_built() { [ -x "$2" ] || skip "$1 not built ($2)"; }
# proof_need TOOLS...: skipped when a tool is missing; then the output and work folders
proof_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool missing"
  done
  mkdir -p "$OUT"
  [ -n "$WORK" ] || WORK=$(mktemp -d "/tmp/rt_${PROOF_NAME}.XXXXXX")
}
proof_need_db() { [ -n "${ISC_USER:-}" ] && [ -n "${ISC_PASSWORD:-}" ] || skip "no database credentials"; }

stop_pid() {  # stop_pid PID: TERM, up to 5 s, then KILL
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}
drop_db() {
  printf "CONNECT '%s:%s';\nDROP DATABASE;\n" "$FB" "$1" | timeout 60 isql-fb -q >/dev/null 2>&1 || true
}
proof_track() { PROOF_PIDS+=("$1"); }
proof_at_cleanup() { PROOF_HOOKS+=("$1"); }
# the terminal first, then what the proof started (last first), the game
# master and the X server; the databases are dropped and the folder removed
proof_cleanup() {
  local i
  stop_pid "$TERM_PID"
  for ((i = ${#PROOF_HOOKS[@]} - 1; i >= 0; i--)); do eval "${PROOF_HOOKS[i]}"; done
  for ((i = ${#PROOF_PIDS[@]} - 1; i >= 0; i--)); do stop_pid "${PROOF_PIDS[i]}"; done
  stop_pid "$SIM_PID"
  stop_pid "$XVFB_PID"
  if [ "$PROOF_DBS" -eq 1 ]; then drop_db "$CENTRAL"; fi
  [ -n "$WORK" ] && rm -rf "$WORK"
}

sql() {  # sql TEXT: runs the statements on the proof's central database
  printf '%s\nCOMMIT;\n' "$1" | timeout 30 isql-fb -q "$FB:$CENTRAL"
}
value() {  # value SELECT: the one number it answers (empty when none)
  sql "SET HEADING OFF; SELECT 'V=' || ($1) FROM RDB\$DATABASE;" 2>&1 | sed -n 's/.*V=\(-\{0,1\}[0-9]*\).*/\1/p' | head -n1
}
row() {  # row NAME NUMBER TEXT: a parameter of the station (NUMBER may be NULL)
  sql "UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, AUTHOR) VALUES ('${CLIENT_IP:-192.168.0.1}', '$1', $2, '$3', 0, 'PROOF') MATCHING (CLIENT_IP, ATTR_NAME);" \
    >>"$WORK/rows.out" 2>&1 || fail "parameter $1 not written (status $?; 124: no answer within 30 s): $(tail -n 3 "$WORK/rows.out" | tr '\n' ' ')"
}

# proof_databases [TAG]: the proof's own central database (with the table's
# jackpot), made from the same scripts as the stand-ins (rt_t_<run>_<pid>_1_TAG.fdb;
# <run> is the suite run's RT_TEST_RUN, 0 when started by hand)
proof_databases() {
  local tag=${1:-proof}
  local run=${RT_TEST_RUN:-0}
  case $run in *[!A-Za-z0-9]*|'') run=0 ;; esac
  CENTRAL=$RT_FB_DATA_DIR/rt_t_${run}_$$_1_$tag.fdb
  PROOF_DBS=1
  if ! RT_CENTRAL_DB=$CENTRAL timeout 200 bash db/create.sh >"$WORK/create.out" 2>&1; then
    # A server that is there but slow is not a reason to skip: only a missing client is.
    if grep -q -i -E 'not installed' "$WORK/create.out"; then skip "database client not installed"; fi
    echo "$PROOF_NAME: creating the databases failed:"; tail -5 "$WORK/create.out"; exit 1
  fi
}

# proof_gamemaster: its own game master on an ephemeral port (PORT), written
# into the table's RPC_PORT_RNG1 row; it announces the jackpot that the
# terminal plays on the same database
proof_gamemaster() {
  "$SIM" --port 0 --db "$FB:$CENTRAL" --jackpot-db "$FB:$CENTRAL" --quiet-polls \
    >"$WORK/sim.out" 2>"$OUT/gamemaster.err" </dev/null &
  SIM_PID=$!
  PORT=""
  for _ in $(seq 100); do
    PORT=$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$WORK/sim.out" | head -n1)
    [ -n "$PORT" ] && break
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$PORT" ] || fail "the game master did not start"
  sql "UPDATE CONFIGURATION SET STR_VALUE = '$PORT', NUM_VALUE = $PORT WHERE CLIENT_IP = '192.168.0.0' AND ATTR_NAME = 'RPC_PORT_RNG1';" \
    >"$WORK/port.out" 2>&1 || fail "port row not written (status $?; 124: no answer within 30 s): $(tail -n 3 "$WORK/port.out" | tr '\n' ' ')"
}

proof_display() { xvfb_start "$WORK" || fail "Xvfb did not start"; }

# proof_terminal_env [HISTORY_DIR]: station 1 of the proof's database, its
# game master, its own folders (history in WORK/history unless given)
proof_terminal_env() {
  export RT_BUILD_DIR="$BUILD_DIR"
  export DB_PATH=$CENTRAL RT_CLOCK_PORT=$PORT RT_RUN_DIR=$WORK
  export OLD_GAMES_DIR=${1:-$WORK/history} LOG_FILENAME=$WORK/terminal.log
  unset SDL_VIDEODRIVER SDL_AUDIODRIVER
  export SDL_AUDIODRIVER=dummy
  . scripts/terminal-env.sh
}
# proof_terminal [OUT_FILE]: the terminal, its output in OUT/OUT_FILE (terminal.out);
# a terminal that cannot open the display ends the proof with one line
proof_terminal() {
  local out="$OUT/${1:-terminal.out}"
  "$BIN" >"$out" 2>&1 &
  TERM_PID=$!
  for _ in $(seq 100); do
    grep -q -e "Video initialized" -e "Can not init SDL" "$out" 2>/dev/null && break
    kill -0 "$TERM_PID" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q "Can not init SDL" "$out" 2>/dev/null; then
    fail "the terminal could not open the display $DISPLAY: $(grep -m1 "Can not init SDL" "$out")"
  fi
  return 0
}
terminal_alive() { kill -0 "$TERM_PID" 2>/dev/null; }
# proof_wait_gui: until the terminal's screens are up (its "Module GUI1"
# line), then the start-up settles
proof_wait_gui() {
  for _ in $(seq 60); do
    grep -q "Module GUI1" "$OUT/terminal.out" 2>/dev/null && break
    [ $SECONDS -lt $DEADLINE ] || fail "out of time"
    sleep 0.5
  done
  sleep 8
}

# proof_pty FILE: the pseudo-terminal a simulator names in its "PTY " line
proof_pty() {
  local pty=""
  for _ in $(seq 100); do
    pty=$(sed -n 's/^PTY //p' "$1" | head -n1)
    [ -n "$pty" ] && break
    sleep 0.1
  done
  [[ "$pty" =~ ^/dev/pts/[0-9]+$ ]] && echo "$pty"
}

# proof_admin_key RIGHTS: key 1 of the station with these rights, presented
# by the service key F1 (key_in); attendant pay-in allowed
PROOF_KEY=11-22-33-44-55-66-77
proof_admin_key() {
  row KEY_1_CODE 0 "$PROOF_KEY"
  row KEY_1_RIGHTS 0 "$1"
  row KEY_1_DESC 0 Attendant
  row KEY_1_PRIORITY 1 ""
  row KEY_1_COUNTER_ID 2 ""
  row KEYBOARD_SERVICE_KEYS 1 ""
  row ADMIN_SERVICE_KEY_1 0 "$PROOF_KEY"
  row ALLOW_PAYIN_BY_ATTENDANT 1 ""
}
# (a move to where the pointer already is never ends with --sync: it is moved
# aside first, so that a second key_in presses F1 too)
key_in() { timeout 10 xdotool mousemove 639 499 mousemove --sync 640 500 key F1; sleep 1; }

shot() { import -window root "$OUT/$1.png" && echo "$PROOF_NAME: $OUT/$1.png"; }
# the credit field of the bottom bar (EUR value at x 385..520, y 820..875)
credit_field() { convert "$1" -crop 135x55+385+820 +repage rgb:-; }
same_credit_field() { cmp -s <(credit_field "$OUT/$1.png") <(credit_field "$OUT/$2.png"); }

# touch_at X Y: one press and release on the screen, after a small move (a
# key that appears under a resting pointer only notices a pointer that
# moves), then PROOF_TOUCH_PAUSE seconds; fails when the terminal has ended
touch_at() {
  terminal_alive || fail "the terminal ended"
  timeout 10 xdotool mousemove --sync $(($1 + 3)) $(($2 + 3)) mousemove --sync "$1" "$2" mousedown 1
  sleep 0.15
  timeout 10 xdotool mouseup 1
  sleep "${PROOF_TOUCH_PAUSE:-0.3}"
}

rpc() {  # rpc METHOD [int args...] -> prints the game master's answer; fails the proof when unanswered
  # (bounded at 30 s: on a busy machine the interpreter's start alone can take seconds)
  timeout 30 python3 - "$PORT" "$@" <<'PY' || { echo "$PROOF_NAME: the game master did not answer $1" >&2; exit 1; }
import sys, xmlrpc.client
s = xmlrpc.client.ServerProxy("http://127.0.0.1:%s/RPC2" % sys.argv[1])
args = [int(a) for a in sys.argv[3:]]
print(getattr(s, sys.argv[2])(*args))
PY
}
# wait_phase SECONDS PHASES...: until the game is in one of the phases. One
# poller asks the game master every 0.3 s (each call bounded at 5 s) for as
# long as the terminal runs: on a busy machine a program started for every
# poll costs more than the poll and can miss a whole betting time.
wait_phase() {
  local limit=$1 out rc; shift
  [ "$limit" -gt "$(left)" ] && limit=$(left)
  terminal_alive || { echo "$PROOF_NAME: the terminal ended"; return 1; }
  out=$(timeout $((limit + 15)) python3 - "$PORT" "$limit" "$TERM_PID" "$@" <<'PY'
import os, socket, sys, time, xmlrpc.client
port, limit, pid = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
want = {int(a) for a in sys.argv[4:]}
socket.setdefaulttimeout(5)
end, last = time.monotonic() + limit, -1
while time.monotonic() < end:
    try:
        os.kill(pid, 0)
    except OSError:
        print("ended")
        sys.exit(2)
    try:
        last = xmlrpc.client.ServerProxy("http://127.0.0.1:%s/RPC2" % port).GetGameState()[0]
    except Exception:
        last = -1
    if last in want:
        sys.exit(0)
    time.sleep(0.3)
print(last)
sys.exit(1)
PY
  )
  rc=$?
  [ $rc -eq 0 ] && return 0
  [ $rc -eq 2 ] && { echo "$PROOF_NAME: the terminal ended"; return 1; }
  echo "$PROOF_NAME: phase $* not reached (last ${out:--1})"
  return 1
}
