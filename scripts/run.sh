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
BIN="$BUILD_DIR/src/app/roulette_terminal"
if [ ! -x "$BIN" ]; then
  echo "run: the terminal program is not built yet ($BIN)" >&2
  exit 1
fi
# The program reads "./Loading.png" from its working folder.
cd "$WORKING_DIR"
echo "run: terminal log in $LOG_FILENAME"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$BIN"
else
  exec "$BIN"
fi
