#!/usr/bin/env bash
# Starts (or stops) the local stand-ins: Firebird with the central and jackpot databases,
# and the game-master simulator on loopback.  Usage: scripts/standins.sh start|stop [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
ACTION=${1:-start}
BUILD_DIR=${2:-build}
mkdir -p "$RT_RUN_DIR"
case "$ACTION" in
  start)
    bash scripts/firebird-start.sh
    echo "standins: the central database $RT_FB_HOST:$RT_CENTRAL_DB (made on the first start) ..."
    if [ -x db/create.sh ]; then bash db/create.sh; fi
    if [ -x sim/start.sh ]; then bash sim/start.sh "$BUILD_DIR"; fi
    ;;
  stop)
    if [ -x sim/stop.sh ]; then bash sim/stop.sh || true; fi
    ;;
  *) echo "usage: $0 start|stop [BUILD_DIR]" >&2; exit 2 ;;
esac
