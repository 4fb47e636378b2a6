#!/bin/sh
# with_openbox.sh COMMAND...: runs COMMAND under the openbox window manager on $DISPLAY (an X
# server of the test's own, from with_xvfb.sh) and stops the manager afterwards. Without openbox
# the run is skipped (77), or fails where CLIPWAVE_REQUIRE_TOOLS is set.
set -u
if ! command -v openbox >/dev/null 2>&1 || ! command -v xprop >/dev/null 2>&1; then
  echo "missing: openbox or xprop is not installed" >&2
  if [ -n "${CLIPWAVE_REQUIRE_TOOLS:-}" ] && [ "${CLIPWAVE_REQUIRE_TOOLS}" != 0 ]; then exit 1; fi
  exit 77
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/clipwave-openbox.XXXXXX") || exit 1
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' INT TERM HUP
HOME="$dir" openbox --sm-disable >"$dir/log" 2>&1 &
pid=$!
# Up to a minute for the manager to announce itself on the root window; over at once if it dies.
tries=0
while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "with_openbox.sh: openbox did not start:" >&2
    cat "$dir/log" >&2
    pid=
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then
    echo "with_openbox.sh: openbox did not start within 60 s" >&2
    exit 1
  fi
  sleep 0.1
done
"$@"
status=$?
exit "$status"
