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
# Only what the run uses: the terminal, the simulators and the artwork (the
# tests, fuzzers and benchmarks are built by scripts/test.sh).  RT_JOBS
# parallel jobs (default: the number of cores).  RT_NO_BUILD=1 runs what
# BUILD_DIR holds, without installing or building.
if [ "${RT_NO_BUILD:-0}" != 1 ]; then
  bash scripts/install.sh
  echo "run: building the terminal, the simulators and the artwork in $BUILD_DIR (RT_JOBS=${RT_JOBS:-$(nproc)})"
  RT_BUILD_TARGETS="roulette_terminal gamemaster rt_devsim sashost rt_assets" bash scripts/build.sh "$BUILD_DIR"
fi
bash scripts/standins.sh start "$BUILD_DIR"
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
SIM_PIDS=()
stop_sims() {
  local p
  for p in "${SIM_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap stop_sims EXIT
trap 'exit 130' INT TERM
start_sim() {  # start_sim NAME COMMAND...: its output in DEV_DIR/NAME.out; its pseudo-terminal in SIM_PTY
  local name=$1 pty="" _
  shift
  rm -f "$DEV_DIR/$name.in" "$DEV_DIR/$name.out"
  "$@" >"$DEV_DIR/$name.out" 2>&1 </dev/null &
  SIM_PIDS+=($!)
  for _ in $(seq 100); do
    pty=$(sed -n 's/^PTY //p' "$DEV_DIR/$name.out" 2>/dev/null | head -1)
    [ -n "$pty" ] && break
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
} | ISC_USER=$RT_FB_USER ISC_PASSWORD=$RT_FB_PASS timeout 60 isql-fb -q -bail "$RT_FB_HOST:$RT_CENTRAL_DB" >"$DEV_DIR/devices.sql.out" 2>&1 ||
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
  XVFB_ERR="$RT_RUN_DIR/xvfb.err" STARTED="$RT_RUN_DIR/terminal.started"
  rm -f "$XVFB_ERR" "$STARTED"
  status=0
  xvfb-run -n "$N" -e "$XVFB_ERR" -f "$AUTH" -s "-screen 0 1280x1024x${RT_XVFB_DEPTH:-16} -nolisten tcp -noreset" \
    sh -c ': >"$0"; exec "$@"' "$STARTED" "$BIN" || status=$?
  if [ ! -e "$STARTED" ]; then
    echo "run: the virtual X server on display :$N did not start (status $status): $(tail -n 5 "$XVFB_ERR" 2>/dev/null | tr '\n' ' ')" >&2
    exit 1
  fi
else
  status=0
  "$BIN" || status=$?
fi
if [ "$status" -ne 0 ]; then
  echo "run: the terminal ended with status $status; the end of its log ($LOG_FILENAME):" >&2
  tail -n 5 "$LOG_FILENAME" >&2 2>/dev/null || echo "run: (no log: the terminal could not write $LOG_FILENAME)" >&2
  exit "$status"
fi
