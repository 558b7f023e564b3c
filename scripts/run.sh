#!/usr/bin/env bash
# Installs everything, builds, starts the local stand-ins and runs the terminal against them.
# Uses the display in $DISPLAY when there is one, else a virtual X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
BUILD_DIR=${RT_BUILD_DIR:-build}
bash scripts/build.sh "$BUILD_DIR"
bash scripts/standins.sh start "$BUILD_DIR"
. scripts/env.sh
if [ -x scripts/terminal-env.sh ]; then . scripts/terminal-env.sh; fi
BIN="$BUILD_DIR/src/app/roulette_terminal"
if [ ! -x "$BIN" ]; then
  echo "run: the terminal program is not built yet ($BIN)" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$BIN"
else
  exec "$BIN"
fi
