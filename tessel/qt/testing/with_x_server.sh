#!/bin/sh
# with_x_server.sh WM COMMAND...: runs COMMAND on a display of its own, a fresh Xvfb, under the
# window manager WM ("twm") or none ("none"), and gives back COMMAND's exit status. COMMAND
# learns the window manager from TESSEL_TEST_WINDOW_MANAGER.
set -u
wm=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" \
  >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
tries=0
while [ ! -s "$scratch/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(cat "$scratch/display")"
export DISPLAY

if [ "$wm" != none ]; then
  "$wm" -f "$here/twmrc" >"$scratch/wm.log" 2>&1 &
  wm_pid=$!
  sleep 1  # twm announces nothing when it is ready; the tests wait for its frames as well
fi

# A bus address that leads nowhere: without one, D-Bus would launch a session bus for the new
# display, which outlives the test (and what it allocates shows as a leak under the sanitizer).
TESSEL_TEST_WINDOW_MANAGER=$wm QT_QPA_PLATFORM=xcb \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus" "$@"
