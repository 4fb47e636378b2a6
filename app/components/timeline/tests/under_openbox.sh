#!/bin/sh
# under_openbox.sh COMMAND...: runs COMMAND on the X server of $DISPLAY with openbox managing its
# windows (stacking, focus and activation as on a desktop), and stops openbox afterwards. Without
# openbox installed the command runs without a window manager, unless CLIPWAVE_REQUIRE_TOOLS=1.
set -u
wm=
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # Up to ten seconds for openbox to take the screen.
  tries=0
  while [ "$tries" -lt 100 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    sleep 0.1
  done
elif [ "${CLIPWAVE_REQUIRE_TOOLS:-0}" = 1 ]; then
  echo "under_openbox.sh: openbox is not installed" >&2
  exit 1
else
  echo "under_openbox.sh: openbox is not installed; running without a window manager" >&2
fi
"$@"
status=$?
[ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
exit "$status"
