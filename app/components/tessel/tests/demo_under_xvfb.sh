#!/usr/bin/env bash
# The browser demo on an X server: started on a folder of generated pictures among which lie a
# named pipe with a picture's name (which must hold neither the thumbnails nor the close up)
# and a picture whose name is not UTF-8, a row clicked, End pressed so that every row asks for
# its thumbnail, the window looked at (a screenshot kept in the build tree), then closed with
# Ctrl+Q. It must end with 0 and with nothing reported on its way out (the sanitizers end it
# otherwise).
# Arguments: tessel_demo build-dir.
set -euo pipefail
demo=$1 build=$2
. "$(dirname "$0")/../../../../platform/testing/x_program.sh"
x_program_start tessel-demo xdotool import
mkdir -p "$work/pictures"
mkfifo "$work/pictures/picture00-pipe.png"
printf 'not a picture' >"$work/pictures/$(printf 'caf\351.png')"
"$demo" --generate "$work/pictures" 12 2>"$work/stderr" &
pid=$!
wid=
for _ in $(seq 1 240); do
  wid=$(xdotool search --onlyvisible --name '^Tessel browser$' 2>/dev/null | head -n 1) && [ -n "$wid" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "the demo ended before its window showed"; cat "$work/stderr"; exit 1; }
  sleep 0.25
done
[ -n "$wid" ] || { echo "the window did not appear"; exit 1; }
sleep 1
xdotool mousemove --window "$wid" 120 70 click 1
xdotool windowfocus --sync "$wid" key --clearmodifiers End
sleep 5
shot=$build/tessel-demo.png
import -window "$wid" "$shot"
echo "window: $shot"
xdotool windowfocus --sync "$wid" key --clearmodifiers ctrl+q
rc=
for _ in $(seq 1 240); do
  if ! kill -0 "$pid" 2>/dev/null; then
    rc=0
    wait "$pid" || rc=$?
    pid=
    break
  fi
  sleep 0.25
done
[ -n "$rc" ] || { echo "the demo did not end after Ctrl+Q"; exit 1; }
cat "$work/stderr"
[ "$rc" = 0 ] || { echo "the demo ended with $rc"; exit 1; }
if grep -q "runtime error\|ERROR: AddressSanitizer\|ERROR: LeakSanitizer" "$work/stderr"; then
  echo "the demo reported an error on its way out"
  exit 1
fi
echo "1 passed, 0 failed"
