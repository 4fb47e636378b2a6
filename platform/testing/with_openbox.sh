#!/bin/sh
# with_openbox.sh COMMAND...: runs COMMAND on $DISPLAY with openbox managing its windows, as a
# desktop does (windows mapped, framed and exposed in the window manager's own time), and stops
# openbox afterwards. openbox takes no settings of the user's: its own folders are temporary.
set -u
command -v openbox >/dev/null || { echo "missing: openbox is not installed"; exit 1; }
command -v xprop >/dev/null || { echo "missing: xprop is not installed"; exit 1; }
home=$(mktemp -d "${TMPDIR:-/tmp}/clipwave-openbox.XXXXXX") || exit 1
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 143' INT TERM HUP
# A server that has only just come up may still turn openbox away: a few tries.
started=0
for attempt in 1 2 3 4 5; do
  XDG_CONFIG_HOME=$home XDG_CACHE_HOME=$home XDG_DATA_HOME=$home openbox --sm-disable >"$home/log" 2>&1 &
  pid=$!
  # The window manager is up once it names its check window on the root window.
  tries=0
  while [ "$tries" -le 600 ]; do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      started=1
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    tries=$((tries + 1))
    sleep 0.1
  done
  [ "$started" = 1 ] && break
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
  sleep 0.5
done
if [ "$started" != 1 ]; then
  echo "with_openbox.sh: openbox did not start:" >&2
  cat "$home/log" >&2
  exit 1
fi
"$@"
status=$?
exit "$status"
