#!/usr/bin/env bash
# Makes the seed corpus of the moviedock_open fuzz target with Debian's ffmpeg (and ImageMagick
# for a progressive JPEG cover): small movies (a few KB each) of the kinds the reader takes apart.
set -euo pipefail
out="${1:-$(cd "$(dirname "$0")" && pwd)/corpus/moviedock_open}"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -v error -y -nostdin "$@"; }
video() { echo -f lavfi -i "testsrc2=size=32x24:rate=${1:-10}:duration=${2:-0.3}"; }
sound() { echo -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=${1:-0.3}"; }

ff $(video) $(sound) -map 0:v -map 1:a -c:v libx264 -preset ultrafast -bf 2 -g 3 -c:a aac -b:a 16k \
  -movflags +faststart "$out/h264_aac.mp4"
ff $(video) $(sound) -map 0:v -map 1:a -c:v mpeg4 -q:v 20 -c:a pcm_s16le "$out/mpeg4_sowt.mov"
ff $(video) $(sound) -map 0:v -map 1:a -c:v mpeg4 -q:v 20 -c:a pcm_s24be "$out/mpeg4_in24.mov"
ff $(video) $(sound) -map 0:v -map 1:a -c:v mpeg4 -q:v 20 -c:a pcm_alaw "$out/mpeg4_alaw.mov"
ff -f lavfi -i testsrc2=size=8x8:rate=5:duration=0.4 -c:v rawvideo -pix_fmt rgb24 "$out/raw_rgb.mov"
ff -f lavfi -i testsrc2=size=8x8:rate=5:duration=0.4 -c:v rawvideo -pix_fmt uyvy422 "$out/raw_2vuy.mov"
ff -f lavfi -i testsrc2=size=176x144:rate=5:duration=0.4 $(sound) -map 0:v -map 1:a -c:v h263 -q:v 31 \
  -c:a aac -b:a 8k "$out/clip.3gp"
ff $(video) $(sound) -map 0:v -map 1:a -c:v mpeg4 -q:v 20 -c:a aac -b:a 8k "$out/clip.3g2"
ff $(video) -itsoffset 0.2 $(sound) -map 0:v -map 1:a -c:v mpeg4 -q:v 20 -c:a pcm_s16le "$out/offset.mov"

printf '1\n00:00:00,000 --> 00:00:00,200\nHi\n\n' > "$tmp/s.srt"
ff $(video) -i "$tmp/s.srt" -map 0:v -map 1:s -c:v mpeg4 -q:v 20 -c:s mov_text "$out/subtitles.mp4"
printf ';FFMETADATA1\ntitle=T\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=150\ntitle=A\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=150\nEND=300\ntitle=B\n' \
  > "$tmp/c.txt"
ff $(video) -i "$tmp/c.txt" -map 0:v -map_metadata 1 -map_chapters 1 -c:v mpeg4 -q:v 20 "$out/chapters.mp4"
ff -f lavfi -i testsrc=size=8x8:duration=1 -frames:v 1 "$tmp/cover.png"
ff $(video) -i "$tmp/cover.png" -map 0:v -map 1 -c:v mpeg4 -q:v 20 -c:v:1 png -disposition:v:1 attached_pic \
  -metadata title=Title -metadata date=2009 -metadata track=3/9 "$out/tagged.mp4"
# Covers of each kind the reader takes ('covr' data of type 13 JPEG, 14 PNG and 27 BMP), one of
# them progressive.
ff -f lavfi -i testsrc=size=8x8:duration=1 -frames:v 1 -pix_fmt yuvj420p "$tmp/cover.jpg"
ff -f lavfi -i testsrc=size=8x8:duration=1 -frames:v 1 -pix_fmt bgr24 "$tmp/cover.bmp"
convert -size 8x8 gradient:red-blue -interlace JPEG "$tmp/progressive.jpg"
for cover in cover.jpg cover.bmp progressive.jpg; do
  ff $(video 10 0.2) -i "$tmp/$cover" -map 0:v -map 1 -c:v mpeg4 -q:v 20 -c:v:1 copy -disposition:v:1 attached_pic \
    -metadata title=Cover "$out/covr_${cover%.*}_${cover#*.}.mp4"
done
# A copy whose movie header is zlib-compressed ('cmov'), as old QuickTime writes it; the media
# data stand before the header, so the chunk offsets stay.
python3 - "$out/mpeg4_sowt.mov" "$out/cmov.mov" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
out, at = b'', 0
while at + 8 <= len(data):
    size, kind = struct.unpack('>I4s', data[at:at + 8])
    atom = data[at:at + size]
    if kind == b'moov':
        dcom = struct.pack('>I4s4s', 12, b'dcom', b'zlib')
        packed = zlib.compress(atom)
        cmvd = struct.pack('>I4sI', 12 + len(packed), b'cmvd', len(atom)) + packed
        cmov = struct.pack('>I4s', 8 + len(dcom) + len(cmvd), b'cmov') + dcom + cmvd
        atom = struct.pack('>I4s', 8 + len(cmov), b'moov') + cmov
    out += atom
    at += size
open(sys.argv[2], 'wb').write(out)
PY
ls -l "$out"
