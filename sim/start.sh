#!/usr/bin/env bash
# Starts the game-master simulator in the background on 127.0.0.1:$RT_GAMEMASTER_PORT,
# booking its games in $RT_CENTRAL_DB and announcing the jackpot that the
# terminal plays on the same database, and waits until it answers. Idempotent.
# Usage: sim/start.sh [BUILD_DIR]   (extra options of the simulator in $RT_GAMEMASTER_ARGS)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/env.sh
BUILD_DIR=${1:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$PWD/$BUILD_DIR ;; esac
BIN=$BUILD_DIR/sim/gamemaster
PIDFILE=$RT_RUN_DIR/gamemaster.pid
PORT=$RT_GAMEMASTER_PORT
mkdir -p "$RT_RUN_DIR"

# Whether a game master answers on PORT.  Where nothing listens the call is
# refused at once; an answer can take seconds on a busy machine (the
# interpreter's start alone can), so it is waited for up to 30 s: a game master
# that runs but answers slowly is not taken for none (a second one started
# on its port would end at once).
answers() {
  timeout --foreground -k 5 30 python3 - "$PORT" <<'PY' >/dev/null 2>&1
import sys, xmlrpc.client
s = xmlrpc.client.ServerProxy("http://127.0.0.1:%s/RPC2" % sys.argv[1])
r = s.GetTimestamp()
sys.exit(0 if isinstance(r, list) and r and r[0] > 0 else 1)
PY
}

# Whether something accepts connections on PORT (a game master that is busy,
# its database slow, still does).
listens() {
  timeout --foreground -k 5 10 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$0"' "$PORT" 2>/dev/null
}

ours_running() {
  [ -f "$PIDFILE" ] || return 1
  local pid
  pid=$(cat "$PIDFILE" 2>/dev/null || true)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && grep -q gamemaster "/proc/$pid/cmdline" 2>/dev/null
}

if ours_running && answers; then
  echo "gamemaster already running (pid $(cat "$PIDFILE")) on port $PORT"
  exit 0
fi
if ours_running; then
  bash sim/stop.sh
elif answers; then
  echo "a game master already answers on port $PORT (not started from $RT_RUN_DIR); using it"
  exit 0
elif listens; then
  # The port is held but the call was not answered: a game master whose
  # database is slow answers late, so it is waited for (90 s, as one started
  # here would be) instead of starting a second one that cannot listen there.
  echo "sim/start.sh: port $PORT is taken (not started from $RT_RUN_DIR); waiting until it answers ..."
  START=$SECONDS
  while [ $((SECONDS - START)) -lt 90 ]; do
    if answers; then
      echo "a game master already answers on port $PORT (not started from $RT_RUN_DIR), after $((SECONDS - START)) s; using it"
      exit 0
    fi
    sleep 1
  done
  echo "sim/start.sh: port $PORT is taken by a program that does not answer as a game master (90 s)" >&2
  exit 1
fi
if [ ! -x "$BIN" ]; then
  echo "sim/start.sh: $BIN not built (cmake --build $BUILD_DIR --target gamemaster)" >&2
  exit 1
fi

# In a session of its own: it outlives the shell that started it, and a
# Ctrl-C there (SIGINT to the foreground process group) does not end it.
# shellcheck disable=SC2086
setsid nohup "$BIN" --port "$PORT" --db "$RT_FB_HOST:$RT_CENTRAL_DB" --jackpot-db "$RT_FB_HOST:$RT_CENTRAL_DB" \
  --call-log "$RT_RUN_DIR/gamemaster-calls.log" --quiet-polls ${RT_GAMEMASTER_ARGS:-} \
  >"$RT_RUN_DIR/gamemaster.out" 2>"$RT_RUN_DIR/gamemaster.err" </dev/null &
echo $! >"$PIDFILE"

echo "sim/start.sh: gamemaster starting on port $PORT (pid $(cat "$PIDFILE")); waiting until it answers ..."
START=$SECONDS
NEXT_NOTE=$((SECONDS + 5))
while [ $((SECONDS - START)) -lt 90 ]; do
  if answers; then
    echo "gamemaster running (pid $(cat "$PIDFILE")) on port $PORT, answering after $((SECONDS - START)) s"
    exit 0
  fi
  if ! kill -0 "$(cat "$PIDFILE")" 2>/dev/null; then
    echo "sim/start.sh: gamemaster ended at start:" >&2
    cat "$RT_RUN_DIR/gamemaster.err" >&2 || true
    rm -f "$PIDFILE"
    exit 1
  fi
  if [ $SECONDS -ge $NEXT_NOTE ]; then
    echo "sim/start.sh: still waiting for the gamemaster ($((SECONDS - START)) s; it reads the last game of the database first): $(tail -n1 "$RT_RUN_DIR/gamemaster.err" 2>/dev/null)"
    NEXT_NOTE=$((SECONDS + 5))
  fi
  sleep 0.2
done
echo "sim/start.sh: gamemaster does not answer on port $PORT after 90 s" >&2
exit 1
