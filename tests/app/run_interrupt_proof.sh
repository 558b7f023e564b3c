#!/usr/bin/env bash
# scripts/run.sh stopped while db/create.sh waits on a database server that
# never answers (an isql-fb that ignores SIGTERM, SIGINT and hang-ups, first
# on PATH; the Firebird server's check answers): Ctrl-C (SIGINT to run.sh's
# process group, as a terminal window sends it) and a SIGTERM to run.sh
# alone each end the run within a few seconds, with the status and the line
# of a stopped run, and leave no isql-fb behind.  Nothing reaches a real
# server: the database named does not exist and is never asked for.
# Usage: tests/app/run_interrupt_proof.sh
set -uo pipefail
# skip, fail and fail_run (tests/support/proof.sh; none of its set-up)
. "$(dirname "$0")/../support/proof.sh"
PROOF_NAME=run_interrupt_proof
ROOT=$PROOF_ROOT
cd "$ROOT" || exit 1
for tool in setsid timeout ps awk; do command -v "$tool" >/dev/null || skip "$tool missing"; done
[ -r /etc/firebird/3.0/SYSDBA.password ] || skip "no Firebird credentials file"
WORK=$(mktemp -d /tmp/rt_run_interrupt.XXXXXX)
RUN_PID=""
cleanup() {
  [ -n "$RUN_PID" ] && kill -KILL -- "-$RUN_PID" 2>/dev/null
  [ -s "$WORK/isql.pids" ] && kill -KILL $(cat "$WORK/isql.pids") 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The stand-ins' tools: a server check that answers, an isql-fb that hangs.
mkdir -p "$WORK/bin"
cat >"$WORK/bin/fbsvcmgr" <<'EOF'
#!/bin/sh
exit 0
EOF
cat >"$WORK/bin/isql-fb" <<EOF
#!/bin/sh
trap '' TERM INT HUP
echo \$\$ >>"$WORK/isql.pids"
exec sleep 600
EOF
chmod +x "$WORK/bin/fbsvcmgr" "$WORK/bin/isql-fb"

running() {  # running PID...: one of them still runs (not a zombie)
  [ $# -gt 0 ] || return 1
  ps -o stat= -p "$(IFS=,; echo "$*")" 2>/dev/null | grep -qv '^Z'
}

# Each case: how the run is stopped, the signal, its status and its line.
for k in "Ctrl-C:group:INT:130:the run was ended by the user (Ctrl-C)" \
         "SIGTERM:alone:TERM:143:the run was stopped (SIGTERM)"; do
  IFS=: read -r what whom sig want line <<<"$k"
  rm -f "$WORK/isql.pids"
  out=$WORK/run_$sig.out
  # In a process group of its own, with SIGINT taken as from a shell's
  # prompt (a script's background job starts with it ignored).
  env --default-signal=INT PATH="$WORK/bin:$PATH" RT_NO_BUILD=1 RT_RUN_DIR="$WORK/run_$sig" TMPDIR="$WORK" \
    RT_CENTRAL_DB="$WORK/never_made_$sig.fdb" RT_GAMEMASTER_PORT=1 \
    setsid bash scripts/run.sh >"$out" 2>&1 </dev/null &
  RUN_PID=$!
  for _ in $(seq 600); do
    [ -s "$WORK/isql.pids" ] && break
    kill -0 "$RUN_PID" 2>/dev/null || fail_run "$what: run.sh ended before it made its database" "$out"
    sleep 0.1
  done
  [ -s "$WORK/isql.pids" ] || fail_run "$what: db/create.sh did not ask the database within 60 s" "$out"
  sleep 0.5  # at its wait
  if [ "$whom" = group ]; then kill -s "$sig" -- "-$RUN_PID"; else kill -s "$sig" "$RUN_PID"; fi
  t0=$SECONDS
  for _ in $(seq 200); do kill -0 "$RUN_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$RUN_PID" 2>/dev/null && fail_run "$what: run.sh still runs 20 s after the stop" "$out"
  wait "$RUN_PID"
  status=$?
  took=$((SECONDS - t0))
  RUN_PID_WAS=$RUN_PID
  RUN_PID=""
  # shellcheck disable=SC2046
  running $(cat "$WORK/isql.pids") && fail "$what: an isql-fb still runs after run.sh ended ($(cat "$WORK/isql.pids"))"
  left=$(ps -o stat=,pid=,args= -s "$RUN_PID_WAS" 2>/dev/null | grep -v '^Z')
  [ -z "$left" ] || fail "$what: processes of the run still run: $left"
  [ "$status" -eq "$want" ] || fail_run "$what: run.sh ended with status $status ($want expected)" "$out"
  grep -q "^run: $line" "$out" || fail_run "$what: run.sh did not say \"$line\"" "$out"
  echo "run_interrupt_proof: $what while db/create.sh waited on the database: run.sh ended after ${took} s, status $status, no isql-fb left"
done
exit 0
