#!/usr/bin/env bash
# The real program on an X server: the libraries registered into a hive of its own, started on
# a clip made by ffmpeg, the main window looked at (screenshots kept in the build tree), its
# play button clicked with xdotool, then closed with SIGTERM, which must end it cleanly.
# Arguments: clipwave qxregsvr framekit formatdesk family build-dir.
set -euo pipefail
clipwave=$1 regsvr=$2 build=$6
. "$(dirname "$0")/../../../platform/testing/x_program.sh"
x_program_start clipwave-xvfb ffmpeg xdotool xprop import identify compare
export CLIPWAVE_REGISTRY_DIR=$work/registry
# The user's folders (where an output may be proposed) inside the work folder.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
mkdir -p "$CLIPWAVE_REGISTRY_DIR"
for lib in "$3" "$4" "$5"; do "$regsvr" "$lib" >/dev/null; done
ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=6 -f lavfi \
  -i sine=frequency=440:sample_rate=44100:duration=6 -shortest -pix_fmt yuv420p -c:v libx264 \
  -preset ultrafast -c:a aac "$work/clip.mp4"

# The main window: shown, of the program's title, and a normal window. The splash screen bears
# the same title while it shows and is destroyed just before the main window shows; its id, taken
# for the main window's, fails later with BadWindow. A window that goes away while xdotool or xprop
# looks at it makes them fail with BadWindow too: the search is then asked again.
main_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Corvana Clipwave Studio$' 2>/dev/null); do
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '= _NET_WM_WINDOW_TYPE_NORMAL'; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
"$clipwave" "$work/clip.mp4" &
pid=$!
wid=
for _ in $(seq 1 240); do
  wid=$(main_window) && break
  kill -0 "$pid" 2>/dev/null || { echo "the program ended before its main window showed"; exit 1; }
  sleep 0.25
done
[ -n "$wid" ] || { echo "the main window did not appear"; exit 1; }
# The start timer opens the clip once the window shows: wait (at most 60 s) until the preview
# shows its first frame, the test picture of thousands of colours rather than an empty area.
shot=$build/app-main-window.png playing=$build/app-main-window-playing.png
preview='288x216+12+34'
for _ in $(seq 1 240); do
  import -window "$wid" "$shot"
  colours=$(identify -format '%k' "${shot}[$preview]")
  [ "$colours" -gt 1000 ] && break
  sleep 0.25
done
[ "$colours" -gt 1000 ] || { echo "the preview shows no picture ($colours colours)"; exit 1; }
size=$(identify -format '%wx%h' "$shot")
echo "main window: $size, $shot"
[ "$size" = 710x485 ] || { echo "unexpected window size $size"; exit 1; }

# The play button of the preview: the frame stands at (10, 32), the button at (10, 223) in it.
# Playing moves the picture on: the preview area differs between the two shots. Under load the
# first new frame may take a while to show: look again for at most 30 s.
xdotool mousemove --window "$wid" 38 270 click 1
for _ in $(seq 1 60); do
  sleep 0.5
  import -window "$wid" "$playing"
  diff=$(compare -metric AE "${shot}[$preview]" "${playing}[$preview]" null: 2>&1 || true)
  [ "${diff%% *}" != 0 ] && break
done
echo "preview pixels changed by playing: $diff"
[ "${diff%% *}" != 0 ] || { echo "the preview did not change while playing"; exit 1; }

# Pause, then Start with a real click: the conversion runs with the overlay in the preview.
xdotool mousemove --window "$wid" 38 270 click 1
sleep 1
xdotool mousemove --window "$wid" 630 461 click 1
sleep 1
converting=$build/app-main-converting.png
import -window "$wid" "$converting"
echo "converting: $converting"
# Under load the conversion may take its time to write: wait for at most 120 s.
out=
for _ in $(seq 1 240); do
  out=$(find "$work" -name 'clip_NEW.flv' 2>/dev/null | head -n 1)
  [ -n "$out" ] && break
  sleep 0.5
done
[ -n "$out" ] || { echo "no output file after Start"; exit 1; }
sleep 2
format=$(ffprobe -v error -show_entries format=format_name -of csv=p=0 "$out")
echo "output: $out ($format)"
[ "$format" = flv ] || { echo "the output is no FLV"; exit 1; }
import -window "$wid" "$build/app-main-finished.png"

kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=
[ "$rc" = 0 ] || { echo "clipwave ended with $rc"; exit 1; }
echo "1 passed, 0 failed"
