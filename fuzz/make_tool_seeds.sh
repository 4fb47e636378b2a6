#!/usr/bin/env bash
# Writes seeds made by real tools (Debian's ffmpeg, dvdauthor) for the media targets into
# <folder>/<target>/, beside the committed corpus rather than in it: small movies with each PCM
# variant, 96 kHz, 8-bit signed, fragmented, with chapters and covers (moviedock_open,
# video_file), the raw sound of those variants behind their wave format headers (family_codecs),
# program streams and a dvdauthor VOB (packetyard_demux) and the elementary streams of a DVD
# (packetyard_mux). Each seed stays under 64 KB, the longest input scripts/fuzz lets grow.
# Usage: fuzz/make_tool_seeds.sh <folder>   (fuzz/make_seeds --tools runs it)
set -euo pipefail
out=${1:?usage: make_tool_seeds.sh <folder>}
for tool in ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "make_tool_seeds: $tool is missing" >&2; exit 1; }
done
mkdir -p "$out"/{moviedock_open,video_file,family_codecs,packetyard_demux,packetyard_mux}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -v error -nostdin -y "$@"; }
video=(-f lavfi -i testsrc2=size=32x24:rate=10:duration=0.3)
sound() { echo -f lavfi -i "sine=frequency=440:sample_rate=${1:-8000}:duration=${2:-0.3}"; }
# A movie for both readers: moviedock_open takes the file, video_file a 0 byte and the file.
movie() {  # name, then ffmpeg options after the inputs
  local name=$1
  shift
  ff "$@" "$tmp/$name"
  head -c 65000 "$tmp/$name" >"$out/moviedock_open/tool-$name"
  { printf '\000'; head -c 65000 "$tmp/$name"; } >"$out/video_file/tool-$name"
}

# Each PCM variant QuickTime stores ('raw ', 'twos', 'sowt', 'in24', 'in32', 'fl32', 'fl64',
# 'alaw', 'ulaw', 'lpcm'), at 8 kHz mono and 96 kHz stereo; 8-bit signed is 'twos' of 8 bits.
for codec in pcm_u8 pcm_s8 pcm_s16be pcm_s16le pcm_s24be pcm_s24le pcm_s32be pcm_s32le pcm_f32be pcm_f32le \
  pcm_f64be pcm_alaw pcm_mulaw; do
  movie "$codec.mov" "${video[@]}" $(sound) -map 0:v -map 1:a -c:v mpeg4 -q:v 20 -c:a "$codec"
done
movie pcm_s24le-96k.mov "${video[@]}" $(sound 96000 0.1) -map 0:v -map 1:a -c:v mpeg4 -q:v 20 -c:a pcm_s24le -ac 2
movie pcm_s16be-96k.mov $(sound 96000 0.1) -c:a pcm_s16be -ac 2
movie aac-96k.mp4 $(sound 96000 0.2) -c:a aac -b:a 32k -ac 2
movie adpcm_ima_qt.mov $(sound) -c:a adpcm_ima_qt
# Fragmented, with chapters, with a cover of each kind.
movie fragmented-pcm.mov "${video[@]}" $(sound) -map 0:v -map 1:a -c:v mpeg4 -q:v 20 -c:a pcm_s16le \
  -movflags frag_keyframe+empty_moov
movie fragmented-aac.mp4 "${video[@]}" $(sound) -map 0:v -map 1:a -c:v mpeg4 -q:v 20 -c:a aac -b:a 16k \
  -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 100000
printf ';FFMETADATA1\ntitle=T\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=100\ntitle=A\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=100\nEND=300\ntitle=B\n' \
  >"$tmp/chapters.txt"
movie chapters.mov "${video[@]}" $(sound) -i "$tmp/chapters.txt" -map 0:v -map 1:a -map_metadata 2 -map_chapters 2 \
  -c:v mpeg4 -q:v 20 -c:a pcm_s16be
movie chapters-aac.mp4 "${video[@]}" $(sound) -i "$tmp/chapters.txt" -map 0:v -map 1:a -map_metadata 2 \
  -map_chapters 2 -c:v mpeg4 -q:v 20 -c:a aac -b:a 16k
ff -f lavfi -i testsrc=size=8x8:duration=1 -frames:v 1 "$tmp/cover.png"
ff -f lavfi -i testsrc=size=8x8:duration=1 -frames:v 1 -pix_fmt yuvj420p "$tmp/cover.jpg"
ff -f lavfi -i testsrc=size=8x8:duration=1 -frames:v 1 -pix_fmt bgr24 "$tmp/cover.bmp"
for cover in cover.png cover.jpg cover.bmp; do
  movie "covr-${cover#*.}.m4a" $(sound) -i "$tmp/$cover" -map 0:a -map 1 -c:a aac -b:a 16k -c:v copy \
    -disposition:v attached_pic -metadata title=Cover -metadata artist=Tool -f ipod
done

# family_codecs, use 1 (sound converted into the prepared PCM: 48 kHz stereo 16-bit): the
# raw sound of each variant behind its wave format header (tag 1 PCM, 3 float, 0xFFFE
# extensible, 6 A-law, 7 mu-law).
wave() {  # name, tag, channels, rate, bits, ffmpeg raw format
  local name=$1 tag=$2 channels=$3 rate=$4 bits=$5 format=$6
  ff -f lavfi -i "sine=frequency=440:sample_rate=$rate:duration=0.05" -ac "$channels" -f "$format" "$tmp/$name.raw"
  python3 - "$tag" "$channels" "$rate" "$bits" "$tmp/$name.raw" "$out/family_codecs/tool-$name" <<'PY'
import struct, sys
tag, channels, rate, bits = (int(v, 0) for v in sys.argv[1:5])
align = channels * max(bits, 8) // 8
extension = b''
if tag == 0xFFFE:  # the extensible form: valid bits, channel mask, PCM's sub-format
    extension = struct.pack('<HI', bits, 3 if channels == 2 else 4) + b'\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71'
header = struct.pack('<HHIIHHH', tag, channels, rate, rate * align, align, bits, len(extension)) + extension
control = bytes([1, 5]) + struct.pack('<H', 48000 & 0xFFFF) + bytes([2, 16])
open(sys.argv[6], 'wb').write(control + header + open(sys.argv[5], 'rb').read()[:60000])
PY
}
wave u8 1 1 8000 8 u8
wave s16-96k 1 2 96000 16 s16le
wave s24 1 2 44100 24 s24le
wave s32 1 1 48000 32 s32le
wave f32 3 2 44100 32 f32le
wave f64 3 1 22050 64 f64le
wave extensible-s24 0xFFFE 2 96000 24 s24le
wave alaw 6 1 8000 8 alaw
wave mulaw 7 1 8000 8 mulaw

# packetyard_demux: two control bytes, then the stream. ffmpeg's program streams of other
# kinds than the committed ones, and a VOB as dvdauthor writes it (navigation packs in every
# VOBU, the cell and VOB numbers set).
stream() {  # name, control bytes (octal escapes), file
  { printf "$2"; head -c 64000 "$3"; } >"$out/packetyard_demux/tool-$1"
}
ff -f lavfi -i testsrc=size=352x288:rate=25:duration=0.4 $(sound 48000 0.4) -target pal-vcd "$tmp/vcd.mpg"
stream vcd.mpg '\000\000' "$tmp/vcd.mpg"
ff -f lavfi -i testsrc=size=352x288:rate=25:duration=0.4 $(sound 44100 0.4) -c:v mpeg2video -b:v 300k -g 5 \
  -c:a pcm_dvd -ar 48000 -ac 2 -f vob "$tmp/lpcm-stereo.vob"
stream lpcm-stereo.vob '\005\002' "$tmp/lpcm-stereo.vob"
ff -f lavfi -i testsrc=size=352x288:rate=25:duration=0.4 $(sound 48000 0.4) -c:v mpeg2video -b:v 300k -g 5 \
  -c:a ac3 -ac 6 -b:a 384k -f vob "$tmp/ac3-6ch.vob"
stream ac3-6ch.vob '\011\001' "$tmp/ac3-6ch.vob"
ff -f lavfi -i testsrc=size=720x576:rate=25:duration=1 $(sound 48000 1) -target pal-dvd -b:v 300k "$tmp/dvd.mpg"
if command -v dvdauthor >/dev/null; then
  VIDEO_FORMAT=PAL dvdauthor -o "$tmp/dvd" -t "$tmp/dvd.mpg" >/dev/null 2>&1
  vts=$tmp/dvd/VIDEO_TS
  stream dvdauthor.vob '\000\000' "$vts/VTS_01_1.VOB"
  stream dvdauthor-chunks.vob '\027\003' "$vts/VTS_01_1.VOB"
  # video_file's DVD title set: a 1 byte, the kilobyte behind the IFO's magic, then the VOB.
  { printf '\001'; dd if="$vts/VTS_01_0.IFO" bs=1 skip=12 count=1024 status=none; head -c 60000 "$vts/VTS_01_1.VOB"; } \
    >"$out/video_file/tool-dvdauthor-title-set"
else
  echo "make_tool_seeds: no dvdauthor, no VOB seed" >&2
fi

# packetyard_mux: seven control bytes (see packetyard_mux.cpp), then the elementary stream:
# a DVD's own video, sound of 48 kHz stereo in each kind, cut to 60 KB.
es() {  # name, control bytes, then ffmpeg options
  local name=$1 control=$2
  shift 2
  ff "$@" "$tmp/$name"
  { printf "$control"; head -c 60000 "$tmp/$name"; } >"$out/packetyard_mux/tool-$name"
}
es pal-dvd.m2v '\010\000\010\000\000\000\023' -i "$tmp/dvd.mpg" -map 0:v -c copy -f mpeg2video
es stereo.mp2 '\012\000\010\000\000\000\025' $(sound 48000 0.5) -ac 2 -c:a mp2 -b:a 192k -f mp2
es six.ac3 '\013\000\010\000\000\000\027' $(sound 48000 0.5) -ac 6 -c:a ac3 -b:a 448k -f ac3
es stereo-24.lpcm '\015\000\010\000\000\000\031' $(sound 48000 0.2) -ac 2 -f s24be
es vcd.m1v '\200\024\011\024\000\000\033' -i "$tmp/vcd.mpg" -map 0:v -c copy -f mpeg1video
du -sh "$out"/* | sed "s|$out/||"
