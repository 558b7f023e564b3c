#!/usr/bin/env bash
# The virtual X server of the proofs keeps its state between clients: a
# property one client sets on the root window is still there for the next.
# A server that starts over whenever its last client leaves loses it, and
# drops a connection that comes in meanwhile (the terminal's start failed
# with "Couldn't open X11 display" that way: SDL opens the display twice).
set -uo pipefail
. "$(dirname "$0")/xvfb.sh"
WORK=$(mktemp -d /tmp/rt_xvfb_check.XXXXXX)
trap 'kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; rm -rf "$WORK"' EXIT
xvfb_start "$WORK" || { echo "xvfb_keeps_clients: Xvfb did not start"; exit 1; }
for i in 1 2 3; do
  timeout 10 xprop -root -f RT_PROBE 8s -set RT_PROBE "round$i" || { echo "xvfb_keeps_clients: xprop failed"; exit 1; }
  # the setter has gone; a new client reads what it left
  got=$(timeout 10 xprop -root RT_PROBE 2>&1)
  [ "$got" = "RT_PROBE(STRING) = \"round$i\"" ] || { echo "xvfb_keeps_clients: round $i: $got"; exit 1; }
done
echo "xvfb_keeps_clients: the server kept its state between clients"
