#!/bin/sh
# with_xvfb.sh SCREEN COMMAND...: runs COMMAND on an X server of its own and stops the server
# afterwards; SCREEN is Xvfb's screen, as 1024x768x24. Xvfb picks a free display number itself
# and reports it once it accepts clients (-displayfd), so runs started together, in this build
# tree or any other on the machine, never take the same display (as xvfb-run -a can), and the
# command never starts before its server is up.
set -u
screen=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/clipwave-xvfb.XXXXXX") || exit 1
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

Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" >"$dir/log" 2>&1 &
pid=$!
# Up to two minutes for the server to start on a loaded machine; over at once if it dies.
tries=0
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "with_xvfb.sh: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    pid=
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 1200 ]; then
    echo "with_xvfb.sh: Xvfb gave no display within 120 s" >&2
    exit 1
  fi
  sleep 0.1
done
display=$(head -n 1 "$dir/display")
DISPLAY=":$display" "$@"
status=$?
exit "$status"
