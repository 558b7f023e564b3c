# The virtual X server of the screenshot and proof scripts, at the depth of
# the cabinet's display (16 bits a pixel, 1280 x 1024; RT_XVFB_DEPTH=24 for
# another). Source it, then: xvfb_start WORK_DIR (sets XVFB_PID, exports
# DISPLAY once the server answers; answers 1 when it did not start).
#
# -noreset: without it the server starts over each time its last client
# leaves, and drops every connection that arrives meanwhile.  SDL opens the
# display twice in a row at start-up (once to see that X is there, once to
# use it): between the two it was the only client, so under load the second
# connection fell into that reset and the start failed with "Couldn't open
# X11 display" (and so could any client after xdpyinfo's check below).
xvfb_start() {
  local work=$1 n="" depth=${RT_XVFB_DEPTH:-16}
  # a display of its own (the server picks a free number and writes it)
  Xvfb -displayfd 3 -screen 0 "1280x1024x$depth" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.out" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    # the number counts once its line is whole (the server writes it when ready)
    [ "$(tail -c1 "$work/display" 2>/dev/null)" = "" ] && [ -s "$work/display" ] &&
      n=$(head -n1 "$work/display" | tr -dc '0-9')
    [ -n "$n" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$n" ] || return 1
  export DISPLAY=:$n
  # and it answers before anything is shown on it
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  return 0
}
