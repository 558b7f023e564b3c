#!/usr/bin/env bash
# Installs what is missing, builds what the run uses, starts the local
# stand-ins and runs the terminal against them: station 1 of the demo table
# with a simulated bank-note acceptor, ticket printer, player keyboard (with
# its key reader) and a SAS host with ticket validation.  Uses the display
# in $DISPLAY when there is one, else a virtual X server (Xvfb).
# scripts/demo.sh talks to this run (notes, tickets, keys, balance).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${RT_BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
export RT_BUILD_DIR=$BUILD_DIR
# The steps before the terminal runs (installing, building, the stand-ins,
# the station's rows) run one at a time in the background: a signal is then
# taken at once (a command in the foreground holds the script's trap until it
# ends, and one that put itself in a process group of its own never sees a
# Ctrl-C).  A stop tells the step and everything it started to end (SIGTERM)
# and kills what is left of them after STEP_STOP_WAIT seconds.
STEP_PID=""
STEP_STOP_WAIT=3
MY_SID=$(ps -o sid= -p $$ | tr -d ' ')
step() {  # step COMMAND...: its status
  local rc=0
  # Its standard input is the caller's (a background command would read
  # /dev/null otherwise).
  "$@" <&0 &
  STEP_PID=$!
  wait "$STEP_PID" || rc=$?
  STEP_PID=""
  return "$rc"
}
# The processes under PID still in this script's session (a stand-in that
# went to a session of its own, as the game master does, is left running).
tree() {
  ps -e -o pid=,ppid=,sid= 2>/dev/null | awk -v root="$1" -v sid="$MY_SID" '
    { up[$1] = $2; sess[$1] = $3 }
    END {
      for (p in up) {
        q = p; n = 0
        while (q != root && (q in up) && n++ < 100) q = up[q]
        if (q == root && p != root && sess[p] == sid) print p
      }
    }'
}
living() {  # living PID...: true while one of them runs (not yet a zombie)
  [ $# -gt 0 ] || return 1
  ps -o stat= -p "$(IFS=,; echo "$*")" 2>/dev/null | grep -qv '^Z'
}
stop_step() {
  [ -n "$STEP_PID" ] || return 0
  local pids until=$((SECONDS + STEP_STOP_WAIT))
  pids="$STEP_PID $(tree "$STEP_PID")"
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  # shellcheck disable=SC2086
  while living $pids && [ "$SECONDS" -lt "$until" ]; do sleep 0.1; done
  # shellcheck disable=SC2086
  kill -KILL $pids $(tree "$STEP_PID") 2>/dev/null || true
  wait "$STEP_PID" 2>/dev/null || true
  STEP_PID=""
}

SIM_PIDS=()
stop_sims() {  # each simulator is told to end and waited for (5 s at most)
  local p _
  for p in "${SIM_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${SIM_PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
  done
  SIM_PIDS=()
}

# The terminal (under its virtual X server, when there is one) runs in a
# session of its own: Ctrl-C, which sends SIGINT to the whole foreground
# process group, reaches this script alone, and the script passes it on to
# the terminal (SIGTERM for a SIGTERM or a hang-up), which ends in order; the
# X server ends after it, then the simulators.  Before the terminal runs, a
# signal ends the run at once.
RUN_PID=""             # the terminal's session
TERM_PID_FILE=""       # where the terminal writes its process number
STOP_AT=""             # when the session is killed, once a stop was asked
STOP_WAIT=${RT_STOP_WAIT:-30}
ENDED_BY="" ENDED_STATUS=0
say() { echo "run: $*" >&2 || true; }  # never fails: the script goes on without its terminal
say_ended() {
  if [ "$ENDED_BY" = INT ]; then
    say "the run was ended by the user (Ctrl-C); its simulators are stopped"
  else
    say "the run was stopped (SIG$ENDED_BY); its simulators are stopped"
  fi
}
stop_terminal() {  # stop_terminal INT|TERM: to the terminal, or its whole session before it started
  local pid=""
  [ -n "$TERM_PID_FILE" ] && pid=$(cat "$TERM_PID_FILE" 2>/dev/null || true)
  if [[ "$pid" =~ ^[0-9]+$ ]]; then
    kill -s "$1" "$pid" 2>/dev/null || true
  else
    kill -TERM -- "-$RUN_PID" 2>/dev/null || true
  fi
  [ -n "$STOP_AT" ] || STOP_AT=$((SECONDS + STOP_WAIT))
}
FINISHING=""
on_signal() {  # on_signal NAME STATUS
  [ -z "$FINISHING" ] || return 0
  [ -n "$ENDED_BY" ] || ENDED_BY=$1 ENDED_STATUS=$2
  if [ -z "$RUN_PID" ]; then
    exit "$ENDED_STATUS"  # finish stops the simulators and says so
  fi
  if [ "$1" = INT ]; then stop_terminal INT; else stop_terminal TERM; fi
}
# Waits for the terminal's session to end and sets status; once a stop was
# asked, STOP_WAIT seconds at most (then the session is killed).
wait_run() {
  local rc=0 seen=""
  while :; do
    if [ -z "$STOP_AT" ]; then
      # Returns at the session's end, or at once when a signal came.
      if wait "$RUN_PID"; then rc=0; else rc=$?; fi
      seen=$rc
      [ -n "$STOP_AT" ] && continue
      status=$rc
      break
    fi
    if ! kill -0 "$RUN_PID" 2>/dev/null; then
      if wait "$RUN_PID" 2>/dev/null; then rc=0; else rc=$?; fi
      # 127: its end was taken by the wait before the signal came
      if [ "$rc" -eq 127 ] && [ -n "$seen" ]; then rc=$seen; fi
      status=$rc
      break
    fi
    if [ "$SECONDS" -ge "$STOP_AT" ]; then
      say "the terminal did not end within $STOP_WAIT s of the stop; its session is killed"
      kill -KILL -- "-$RUN_PID" 2>/dev/null || true
      STOP_AT=$((SECONDS + 5))
    fi
    sleep 0.2
  done
  RUN_PID=""
}
finish() {
  FINISHING=1
  stop_step
  if [ -n "$RUN_PID" ]; then  # the script ends while the terminal runs
    stop_terminal TERM
    wait_run
  fi
  stop_sims
  [ -z "$ENDED_BY" ] || say_ended
}
trap finish EXIT
# A command that fails ends the script (set -e); the script says which, with
# the line of this script as written (so no value such as the password
# shows), so that a run never ends early without a word.
on_error() {  # on_error STATUS LINE
  [ "$BASH_SUBSHELL" -eq 0 ] && [ -z "$FINISHING" ] || return 0
  say "ended at line $2 of scripts/run.sh (status $1): $(sed -n "$2{s/^ *//;p;q}" "$ROOT/scripts/run.sh" 2>/dev/null)"
}
set -E
trap 'on_error $? "$LINENO"' ERR
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM
trap 'on_signal HUP 129' HUP

# Only what the run uses: the terminal, the simulators and the artwork (the
# tests, fuzzers and benchmarks are built by scripts/test.sh).  RT_JOBS
# parallel jobs (default: the number of cores).  RT_NO_BUILD=1 runs what
# BUILD_DIR holds, without installing or building.
if [ "${RT_NO_BUILD:-0}" != 1 ]; then
  step bash scripts/install.sh
  echo "run: building the terminal, the simulators and the artwork in $BUILD_DIR (RT_JOBS=${RT_JOBS:-$(nproc)})"
  RT_BUILD_TARGETS="roulette_terminal gamemaster rt_devsim sashost rt_assets" step bash scripts/build.sh "$BUILD_DIR"
fi
step bash scripts/standins.sh start "$BUILD_DIR"
. scripts/env.sh
. scripts/terminal-env.sh
BIN="$BUILD_DIR/src/app/roulette_terminal"
DEVSIM="$BUILD_DIR/sim/devices/rt_devsim"
SASHOST="$BUILD_DIR/sim/sashost/sashost"
for b in "$BIN" "$DEVSIM" "$SASHOST"; do
  [ -x "$b" ] || { echo "run: $b is not built" >&2; exit 1; }
done
[[ "$ROULETTE_IP" =~ ^[0-9.]+$ ]] || { echo "run: ROULETTE_IP '$ROULETTE_IP' is not an address" >&2; exit 1; }
[[ "$CLIENT_IP" =~ ^[0-9.]+$ ]] || { echo "run: CLIENT_IP '$CLIENT_IP' is not an address" >&2; exit 1; }

# The simulated devices of the station, each on a pseudo-terminal; the
# acceptor, printer and keyboard take commands through named pipes
# (scripts/demo.sh writes them).  They end with this script.
DEV_DIR="$(dirname "$LOG_FILENAME")"
start_sim() {  # start_sim NAME COMMAND...: its output in DEV_DIR/NAME.out; its pseudo-terminal in SIM_PTY
  local name=$1 pty="" pid _
  shift
  rm -f "$DEV_DIR/$name.in"
  # The output file is made here, before the simulator: the background
  # command opens it only once it is scheduled, and a read of a file that is
  # not there yet would end this script.
  : >"$DEV_DIR/$name.out"
  "$@" >"$DEV_DIR/$name.out" 2>&1 </dev/null &
  pid=$!
  SIM_PIDS+=("$pid")
  # Until it names its pseudo-terminal, as long as it runs (60 s at most).
  for _ in $(seq 600); do
    pty=$(sed -n 's/^PTY //p' "$DEV_DIR/$name.out" | head -n 1)
    [ -n "$pty" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ "$pty" =~ ^/dev/pts/[0-9]+$ ]] || { echo "run: the $name simulator did not start: $(head -c 300 "$DEV_DIR/$name.out")" >&2; exit 1; }
  SIM_PTY=$pty
}
start_sim acceptor "$DEVSIM" id003 "$DEV_DIR/acceptor.in"; ACC_PORT=$SIM_PTY
start_sim printer "$DEVSIM" gen2 "$DEV_DIR/printer.in"; PRN_PORT=$SIM_PTY
start_sim keyboard "$DEVSIM" keyboard "$DEV_DIR/keyboard.in"; KBD_PORT=$SIM_PTY
# The casino host: links up (it waits for the terminal), then runs its ticket
# validation system: hands out validation numbers, reads the printed tickets'
# records and redeems each ticket once.
printf 'linkup 1 600\ntickets 1 0\n' >"$DEV_DIR/sashost.script"
start_sim sashost "$SASHOST" --pty "$DEV_DIR/sashost.script"; SAS_PORT=$SIM_PTY

# The station's devices and the table's jackpot and ticketing, in the database.
station() { printf "UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, AUTHOR) VALUES ('%s', '%s', %s, '%s', 0, 'DEMO') MATCHING (CLIENT_IP, ATTR_NAME);\n" "$CLIENT_IP" "$1" "$2" "$3"; }
table() { printf "UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, AUTHOR) VALUES ('%s', '%s', %s, '%s', 0, 'DEMO') MATCHING (CLIENT_IP, ATTR_NAME);\n" "$ROULETTE_IP" "$1" "$2" "$3"; }
{
  table JACKPOT_ENABLE 1 1                    # the simulator announces the pot of the same database
  station BILL_ACC_TYPE 266240 266240         # JCM ID003
  station BILL_ACC_PORT NULL "$ACC_PORT"
  station TICKET_TYPE 4202496 4202496         # GEN2 printer
  station TICKET_PORT NULL "$PRN_PORT"
  station KEYBOARD_TYPE 135168 135168         # TKP1 player keyboard
  station KEYBOARD_PORT NULL "$KBD_PORT"
  station ADMIN_KEY_TYPE 1056768 1056768      # the keyboard's own key reader
  station ONLINE_SYSTEM_TYPE 2101248 2101248  # SAS
  station ONLINE_SYSTEM_PORT NULL "$SAS_PORT"
  table AFT_SUPPORTED 0 0                     # a cash-out prints a ticket
  table TICKET_VALIDATION_TYPE NULL SYSTEM
  table TICKET_VALIDATION 1 1
  table TICKET_REDEMPTION 1 1
  printf 'COMMIT;\n'
} >"$DEV_DIR/devices.sql"
# Within 60 s; killed 5 s later when it does not end then.
ISC_USER=$RT_FB_USER ISC_PASSWORD=$RT_FB_PASS step timeout --foreground -k 5 60 isql-fb -q -bail "$RT_FB_HOST:$RT_CENTRAL_DB" \
  <"$DEV_DIR/devices.sql" >"$DEV_DIR/devices.sql.out" 2>&1 ||
  { echo "run: the station's devices could not be configured: $(head -c 300 "$DEV_DIR/devices.sql.out")" >&2; exit 1; }

# Where this run is (its databases, game master, station, devices), for
# scripts/demo.sh, which reads this file.
N=${RT_XVFB_DISPLAY:-99}
N=${N#:}
AUTH="$RT_RUN_DIR/xvfb.auth"
{
  echo "# The run of scripts/run.sh ($(date -u '+%Y-%m-%d %H:%M:%S UTC')): scripts/demo.sh reads it."
  for v in RT_FB_HOST RT_CENTRAL_DB RT_GAMEMASTER_HOST RT_GAMEMASTER_PORT RT_BUILD_DIR CLIENT_IP ROULETTE_IP LOG_FILENAME; do
    printf 'RT_RUN_%s=%q\n' "$v" "${!v}"
  done
  if [ -z "${DISPLAY:-}" ]; then
    printf 'RT_RUN_DISPLAY=%q\nRT_RUN_XAUTHORITY=%q\n' ":$N" "$AUTH"
  fi
} >"$RT_RUN_DIR/run.env"

# The program reads "./Loading.png" from its working folder.
[ -r "$WORKING_DIR/Loading.png" ] || { echo "run: no artwork in $WORKING_DIR (Loading.png is missing; the build target rt_assets makes it)" >&2; exit 1; }
cd "$WORKING_DIR"
echo "run: terminal log in $LOG_FILENAME"
echo "run: the table's game master is ${RT_GAMEMASTER_HOST}:${RT_GAMEMASTER_PORT} (RPC_SRV_RNG1, RPC_PORT_RNG1), database $RT_FB_HOST:$RT_CENTRAL_DB"
echo "run: in another shell: bash scripts/demo.sh note 3 (a 20 EUR note), demo.sh key 1 (attendant key),"
echo "run:   demo.sh printed (the last ticket printed), demo.sh ticket (insert it), demo.sh jackpot, demo.sh balance"
if [ -z "${DISPLAY:-}" ]; then
  if [ -e "/tmp/.X$N-lock" ]; then
    echo "run: display :$N is taken (another virtual X server?); choose another with RT_XVFB_DISPLAY=N" >&2
    exit 1
  fi
  echo "run: virtual X server on display :$N"
  echo "run: a screenshot: XAUTHORITY=$AUTH DISPLAY=:$N import -window root shot.png"
  echo "run: a touch:      XAUTHORITY=$AUTH DISPLAY=:$N xdotool mousemove X Y click 1"
  # At the cabinet's 16 bits a pixel (RT_XVFB_DEPTH=24 for another depth).
  # -noreset: the server keeps running between clients (SDL opens the display
  # twice at start-up; a server that starts over when the first connection
  # closes refuses the second).
  # xvfb-run ends without a word when its X server or the authority file
  # cannot be made: their messages go to XVFB_ERR, and the terminal marks its
  # start in STARTED, so that this script can say which of the two failed.
  XVFB_ERR="$RT_RUN_DIR/xvfb.err"
fi
STARTED="$RT_RUN_DIR/terminal.started"
rm -f "$STARTED" ${XVFB_ERR:+"$XVFB_ERR"}
TERM_PID_FILE=$STARTED
status=0
# The terminal writes its process number to STARTED (so that this script can
# tell a terminal that did not start from an X server that did not).
if [ -z "${DISPLAY:-}" ]; then
  setsid xvfb-run -n "$N" -e "$XVFB_ERR" -f "$AUTH" -s "-screen 0 1280x1024x${RT_XVFB_DEPTH:-16} -nolisten tcp -noreset" \
    sh -c 'echo $$ >"$0"; exec "$@"' "$STARTED" "$BIN" &
else
  setsid sh -c 'echo $$ >"$0"; exec "$@"' "$STARTED" "$BIN" &
fi
RUN_PID=$!
wait_run
if [ -n "$ENDED_BY" ]; then
  if [ "$status" -eq 0 ]; then
    say "the terminal ended in order"
  elif [ -s "$STARTED" ]; then
    say "the terminal ended with status $status"
  fi
  exit "$ENDED_STATUS"  # finish stops the simulators and says so
fi
if [ -n "${XVFB_ERR:-}" ] && [ ! -s "$STARTED" ]; then
  say "the virtual X server on display :$N did not start (status $status): $(tail -n 5 "$XVFB_ERR" 2>/dev/null | tr '\n' ' ')"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  say "the terminal ended with status $status; the end of its log ($LOG_FILENAME):"
  tail -n 5 "$LOG_FILENAME" >&2 2>/dev/null || say "(no log: the terminal could not write $LOG_FILENAME)"
  exit "$status"
fi
