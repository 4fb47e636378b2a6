#!/bin/sh
# with_openbox.sh COMMAND...: runs COMMAND on $DISPLAY under the openbox window manager, which
# maps, decorates and places windows as a desktop does, and ends openbox afterwards.
set -u
openbox --sm-disable --config-file /dev/null >/dev/null 2>&1 &
wm=$!
# At most 20 s for openbox to take the screen (it names itself on the root window).
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  if ! kill -0 "$wm" 2>/dev/null; then
    echo "with_openbox.sh: openbox did not start" >&2
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 400 ]; then
    echo "with_openbox.sh: openbox did not take the screen within 20 s" >&2
    kill "$wm" 2>/dev/null
    exit 1
  fi
  sleep 0.05
done
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit "$status"
