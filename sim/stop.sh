#!/usr/bin/env bash
# Stops the game-master simulator that sim/start.sh started (by its pid file only).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
PIDFILE=$RT_RUN_DIR/gamemaster.pid
[ -f "$PIDFILE" ] || exit 0
pid=$(cat "$PIDFILE" 2>/dev/null || true)
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && grep -q gamemaster "/proc/$pid/cmdline" 2>/dev/null; then
  kill -TERM "$pid"
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "sim/stop.sh: gamemaster $pid did not stop within 5 s; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
fi
rm -f "$PIDFILE"
