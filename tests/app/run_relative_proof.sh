#!/usr/bin/env bash
# scripts/run.sh with a relative run folder, as the README's second table
# beside the first: the terminal starts in its artwork folder and still finds
# its X authority, log and history in the run folder; Ctrl-C (SIGINT to
# run.sh's process group) ends the terminal in order under its X server, and
# run.sh stops its simulators and says that the user ended the run; and when
# the virtual X server cannot start, run.sh says so and fails.  Database, game master and
# display number are the proof's own (tests/support/proof.sh); RT_NO_BUILD=1
# runs what the build holds.
# Usage: tests/app/run_relative_proof.sh [BUILD_DIR]   (picture in BUILD_DIR/run_relative_proof)
set -uo pipefail
. "$(dirname "$0")/../support/proof.sh"
proof_init run_relative_proof "${1:-}" run_relative_proof 210
# A sanitizer build's terminal: what the libraries keep until the end is no leak of its own.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/system/app_lsan.supp}
proof_need_built "the terminal" "$BIN"
proof_need_built "the game master" "$SIM"
proof_need_built "the device simulator" "$BUILD_DIR/sim/devices/rt_devsim"
proof_need_built "the host simulator" "$BUILD_DIR/sim/sashost/sashost"
proof_need Xvfb xvfb-run xauth import convert isql-fb realpath setsid
proof_need_db
proof_databases runrel
proof_gamemaster

# A display number that no server holds; the run folder relative to the source tree.
N=""
for n in $(seq $((300 + $$ % 400)) 799); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { N=$n; break; }
done
[ -n "$N" ] || fail "no free display number"
REL=$(realpath -m --relative-to="$ROOT" "$WORK/run")
case "$REL" in /*) fail "no relative path to $WORK/run" ;; esac

RUN_PID=""
# run.sh in a process group of its own (the group ends at the proof's end),
# with SIGINT taken as from a shell's prompt (a script's background job
# starts with it ignored)
run_sh() {  # run_sh OUT [VAR=VALUE...]
  local out=$1
  shift
  env --default-signal=INT -u DISPLAY -u SDL_VIDEODRIVER RT_NO_BUILD=1 RT_BUILD_DIR="$BUILD_DIR" RT_CENTRAL_DB="$CENTRAL" \
    RT_GAMEMASTER_PORT="$PORT" RT_RUN_DIR="$REL" RT_XVFB_DISPLAY=":$N" "$@" \
    setsid bash scripts/run.sh >"$out" 2>&1 </dev/null &
  RUN_PID=$!
}
stop_run() {  # run.sh passes the stop on to the terminal and waits for it
  [ -n "$RUN_PID" ] || return 0
  kill -TERM -- "-$RUN_PID" 2>/dev/null
  for _ in $(seq 400); do kill -0 -- "-$RUN_PID" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$RUN_PID" 2>/dev/null
  wait "$RUN_PID" 2>/dev/null
  RUN_PID=""
}
proof_at_cleanup stop_run
# the first run failed: what run.sh said last and the end of the terminal's log
run1_failed() { fail_run "$1" "$WORK/run1.out" "$WORK/run/terminal/terminal.log"; }

# 1. The terminal comes up on its display.
run_sh "$WORK/run1.out"
until grep -q "Main loop running" "$WORK/run1.out" 2>/dev/null; do
  kill -0 "$RUN_PID" 2>/dev/null || { wait "$RUN_PID"; run1_failed "run.sh ended (status $?) before the terminal's main loop ran"; }
  [ "$(left)" -gt 60 ] || run1_failed "the terminal's main loop did not run in time"
  sleep 0.5
done
# The station's devices load after the main loop starts: until the SAS line
# is loaded or said not to be (the last of them).
until grep -q -e "SAS_6.0.2 with network address=" -e "Not loading Online system" "$WORK/run1.out" 2>/dev/null; do
  kill -0 "$RUN_PID" 2>/dev/null || { wait "$RUN_PID"; run1_failed "run.sh ended (status $?) while the terminal loaded its devices"; }
  [ "$(left)" -gt 50 ] || run1_failed "the terminal did not load its SAS line in time"
  sleep 0.5
done
kill -0 "$RUN_PID" 2>/dev/null || { wait "$RUN_PID"; run1_failed "run.sh ended (status $?) while the terminal ran"; }
[ -f "$WORK/run/terminal/terminal.log" ] || fail "no terminal log in the run folder ($WORK/run/terminal)"
# The station's devices, written by run.sh into the database, are the ones it loads.
grep -q "SAS_6.0.2 with network address=1 on /dev/pts/" "$WORK/run1.out" ||
  run1_failed "the terminal did not load the run's SAS line: $(grep -m3 -e 'Not loading' -e 'SAS_6.0.2' "$WORK/run1.out" | tr '\n' ' ')"
! grep -q "Not loading keyboard driver" "$WORK/run1.out" ||
  fail "the terminal did not load the run's keyboard: $(grep -m1 'Not loading keyboard' "$WORK/run1.out")"
grep -q "^RT_RUN_XAUTHORITY=$WORK/run/xvfb.auth$" "$WORK/run/run.env" ||
  fail "run.env does not name the absolute X authority file: $(grep XAUTHORITY "$WORK/run/run.env")"
XAUTHORITY=$WORK/run/xvfb.auth DISPLAY=:$N timeout 20 import -window root "$OUT/terminal.png" ||
  fail "no screenshot of display :$N"
colours=$(convert "$OUT/terminal.png" -format '%k' info:)
[ "${colours:-0}" -gt 50 ] || fail "display :$N shows no terminal ($colours colours)"
echo "run_relative_proof: the terminal runs on :$N with the run folder $REL ($OUT/terminal.png, $colours colours)"

# 2. Ctrl-C: SIGINT to the whole process group of run.sh, as a terminal
# window sends it to its foreground group.
sims=$(pgrep -f -- "$WORK/run/terminal/" | tr '\n' ' ')
[ "$(echo $sims | wc -w)" -eq 4 ] || fail "not the four simulators of the run: $sims"
term=""
for p in $(pgrep -f -- "$BIN"); do  # the terminal of this run: its log in the run folder
  tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "LOG_FILENAME=$WORK/run/terminal/terminal.log" && term=$p
done
[ -n "$term" ] || fail "no terminal process of the run"
kill -INT -- "-$RUN_PID"
for _ in $(seq 600); do kill -0 "$RUN_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$RUN_PID" 2>/dev/null && run1_failed "run.sh still runs 60 s after Ctrl-C"
wait "$RUN_PID"
status=$?
RUN_PID=""
grep -q "^run: the run was ended by the user (Ctrl-C); its simulators are stopped$" "$WORK/run1.out" ||
  run1_failed "run.sh did not say that the user ended the run"
[ "$status" -eq 130 ] || run1_failed "run.sh ended with status $status after Ctrl-C (130 expected)"
for line in "Signal 2 received. Exiting..." "Dropping Module: GameDBSrv1" "Terminal shut down" "run: the terminal ended in order"; do
  grep -q "$line" "$WORK/run1.out" || run1_failed "the terminal did not end in order (no \"$line\")"
done
! grep -q "XIO" "$WORK/run1.out" || fail "the X server ended under the terminal: $(grep -m1 XIO "$WORK/run1.out")"
for p in $term $sims; do
  kill -0 "$p" 2>/dev/null && fail "process $p ($(tr '\0' ' ' </proc/$p/cmdline)) still runs after run.sh ended"
done
[ ! -e "/tmp/.X$N-lock" ] || fail "the virtual X server on :$N still runs after run.sh ended"
echo "run_relative_proof: Ctrl-C ended the terminal in order, its X server and its $(echo $sims | wc -w) simulators"

# 3. An X server that cannot start (no such depth) is named, and the run fails.
run_sh "$WORK/run2.out" RT_XVFB_DEPTH=7
# (its stand-ins' checks come first: on a busy machine they take a minute or more)
while kill -0 "$RUN_PID" 2>/dev/null && [ "$(left)" -gt 0 ]; do sleep 0.5; done
kill -0 "$RUN_PID" 2>/dev/null && fail_run "run.sh still runs without its X server" "$WORK/run2.out"
wait "$RUN_PID"
status=$?
RUN_PID=""
[ "$status" -ne 0 ] || fail_run "run.sh ended with status 0 without its X server" "$WORK/run2.out"
grep -q "run: the virtual X server on display :$N did not start" "$WORK/run2.out" ||
  fail_run "run.sh did not say why the run failed" "$WORK/run2.out"
echo "run_relative_proof: $(grep -m1 'did not start' "$WORK/run2.out")"
exit 0
