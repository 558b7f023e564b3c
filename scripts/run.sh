#!/usr/bin/env bash
# Installs everything, builds, starts the local stand-ins and runs the terminal against them.
# Uses the display in $DISPLAY when there is one, else a virtual X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/install.sh
BUILD_DIR=${RT_BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
export RT_BUILD_DIR=$BUILD_DIR
bash scripts/build.sh "$BUILD_DIR"
bash scripts/standins.sh start "$BUILD_DIR"
. scripts/env.sh
. scripts/terminal-env.sh
# The demo shows the table's jackpot (the simulator announces its pot).
[[ "$ROULETTE_IP" =~ ^[0-9.]+$ ]] || { echo "run: ROULETTE_IP '$ROULETTE_IP' is not an address" >&2; exit 1; }
printf "UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_CAPTION, PARAM_MODE, AUTHOR) VALUES ('%s', 'JACKPOT_ENABLE', 1, '1', 'Jackpot Enable', 0, 'DEMO') MATCHING (CLIENT_IP, ATTR_NAME);\nCOMMIT;\n" \
  "$ROULETTE_IP" | ISC_USER=$RT_FB_USER ISC_PASSWORD=$RT_FB_PASS timeout 60 isql-fb -q "$RT_FB_HOST:$RT_CENTRAL_DB" >/dev/null 2>&1 ||
  echo "run: the jackpot could not be switched on (the terminal runs without it)" >&2
BIN="$BUILD_DIR/src/app/roulette_terminal"
if [ ! -x "$BIN" ]; then
  echo "run: the terminal program is not built yet ($BIN)" >&2
  exit 1
fi
# The station's bank-note acceptor: the simulated one on a pseudo-terminal,
# fed by scripts/demo.sh note N through a named pipe; it ends with the terminal.
ACC_FIFO="$(dirname "$LOG_FILENAME")/acceptor.in"
ACC_OUT="$(dirname "$LOG_FILENAME")/acceptor.out"
rm -f "$ACC_FIFO" "$ACC_OUT"
"$BUILD_DIR/sim/devices/rt_devsim" id003 "$ACC_FIFO" >"$ACC_OUT" 2>&1 </dev/null &
ACC_PORT=""
for _ in $(seq 50); do
  ACC_PORT=$(sed -n 's/^PTY //p' "$ACC_OUT" 2>/dev/null | head -1)
  [ -n "$ACC_PORT" ] && break
  sleep 0.1
done
if [[ "$ACC_PORT" =~ ^/dev/pts/[0-9]+$ ]]; then
  printf "UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_CAPTION, PARAM_MODE, AUTHOR) VALUES ('%s', 'BILL_ACC_TYPE', 266240, '266240', 'Bill acceptor type', 0, 'DEMO') MATCHING (CLIENT_IP, ATTR_NAME);\nUPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_CAPTION, PARAM_MODE, AUTHOR) VALUES ('%s', 'BILL_ACC_PORT', NULL, '%s', 'Bill acceptor port', 0, 'DEMO') MATCHING (CLIENT_IP, ATTR_NAME);\nCOMMIT;\n" \
    "$CLIENT_IP" "$CLIENT_IP" "$ACC_PORT" | ISC_USER=$RT_FB_USER ISC_PASSWORD=$RT_FB_PASS timeout 60 isql-fb -q "$RT_FB_HOST:$RT_CENTRAL_DB" >/dev/null 2>&1 ||
    echo "run: the bill acceptor could not be configured (the terminal runs without it)" >&2
else
  echo "run: the bill acceptor simulator did not start (the terminal runs without it)" >&2
fi
# The program reads "./Loading.png" from its working folder.
cd "$WORKING_DIR"
echo "run: terminal log in $LOG_FILENAME"
echo "run: the table's game master is ${RT_GAMEMASTER_HOST}:${RT_GAMEMASTER_PORT} (RPC_SRV_RNG1, RPC_PORT_RNG1)"
echo "run: money in: bash scripts/demo.sh note 3 (a 20 EUR note into the bill acceptor)    money out: bash scripts/demo.sh money-out"
if [ -z "${DISPLAY:-}" ]; then
  # A virtual X server on a fixed display, so that the screen can be looked at.
  N=${RT_XVFB_DISPLAY:-99}
  if [ -e "/tmp/.X$N-lock" ]; then
    echo "run: display :$N is taken (another virtual X server?); choose another with RT_XVFB_DISPLAY=N" >&2
    exit 1
  fi
  AUTH="$RT_RUN_DIR/xvfb.auth"
  echo "run: virtual X server on display :$N"
  echo "run: a screenshot: XAUTHORITY=$AUTH DISPLAY=:$N import -window root shot.png"
  echo "run: a touch:      XAUTHORITY=$AUTH DISPLAY=:$N xdotool mousemove X Y click 1"
  # At the cabinet's 16 bits a pixel (RT_XVFB_DEPTH=24 for another depth).
  exec xvfb-run -n "$N" -f "$AUTH" -s "-screen 0 1280x1024x${RT_XVFB_DEPTH:-16} -nolisten tcp" "$BIN"
else
  exec "$BIN"
fi
