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
# 'raw ' at its other depths (32, 16, 8 with a colour table, 40 grey), 'yuv2', and codecs of
# other depths than 24 bits.
for pf in argb rgb555be pal8 gray; do
  ff -f lavfi -i testsrc2=size=8x8:rate=5:duration=0.4 -c:v rawvideo -pix_fmt $pf "$out/raw_$pf.mov"
done
ff -f lavfi -i testsrc2=size=8x8:rate=5:duration=0.4 -c:v rawvideo -pix_fmt yuyv422 -tag:v yuv2 "$out/raw_yuv2.mov"
ff -f lavfi -i testsrc2=size=8x8:rate=5:duration=0.4 -c:v qtrle -pix_fmt argb "$out/qtrle_argb.mov"
ff -f lavfi -i testsrc2=size=8x8:rate=5:duration=0.4 -c:v smc "$out/smc.mov"
ff -f lavfi -i testsrc2=size=176x144:rate=5:duration=0.4 $(sound) -map 0:v -map 1:a -c:v h263 -q:v 31 \
  -c:a aac -b:a 8k "$out/clip.3gp"
ff $(video) $(sound) -map 0:v -map 1:a -c:v mpeg4 -q:v 20 -c:a aac -b:a 8k "$out/clip.3g2"
# Fragmented movies: the samples in 'moof' fragments after an empty movie header.
ff $(video) $(sound) -map 0:v -map 1:a -c:v libx264 -preset ultrafast -bf 2 -g 3 -c:a aac -b:a 16k \
  -movflags frag_keyframe+empty_moov "$out/fragmented.mp4"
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
# Tables that name far more samples, chunks or text than the file holds: a compressed header
# with a million sample sizes, a sound track of a million chunks, video tracks of a uniform size
# of 1, and text tracks whose many samples name one payload (refused beyond the file's bytes,
# read when within).
python3 - "$out/mpeg4_sowt.mov" "$out/subtitles.mp4" "$out" <<'PY'
import struct, sys, zlib
CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl', b'edts', b'udta', b'dinf'}
def parse(data):
    atoms, at = [], 0
    while at + 8 <= len(data):
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + size]
        atoms.append([kind, parse(body) if kind in CONTAINERS else body])
        at += size
    return atoms
def write(atoms):
    out = b''
    for kind, body in atoms:
        payload = write(body) if isinstance(body, list) else body
        out += struct.pack('>I4s', 8 + len(payload), kind) + payload
    return out
def child(atom, kind):
    return next(a for a in atom[1] if a[0] == kind)
def trak_with(moov, header):
    for a in moov[1]:
        if a[0] == b'trak' and any(c[0] == header for c in child(child(a, b'mdia'), b'minf')[1]):
            return a
def table(*words):
    return struct.pack('>I', 0) + b''.join(struct.pack('>I', w) for w in words)
def repeated(count, words, head=()):
    return table(*head, count) + struct.pack('>' + 'I' * len(words), *words) * count
def set_tables(trak, stts, stsz, stsc, stco):
    stbl = child(child(child(trak, b'mdia'), b'minf'), b'stbl')
    stbl[1] = [a for a in stbl[1] if a[0] not in (b'stts', b'stsz', b'stsc', b'stco', b'co64', b'stss', b'ctts')]
    stbl[1] += [[b'stts', stts], [b'stsz', stsz], [b'stsc', stsc], [b'stco', stco]]
def compress(moov):
    plain = write([moov])
    packed = zlib.compress(plain, 9)
    cmov = [[b'dcom', b'zlib'], [b'cmvd', struct.pack('>I', len(plain)) + packed]]
    return [b'moov', [[b'cmov', cmov]]]
def media_start(atoms):
    at = 0
    for a in atoms:
        if a[0] == b'mdat':
            return a, at + 8
        at += len(write([a]))
def make(source, name, edit, packed):
    atoms = parse(open(source, 'rb').read())
    mdat, start = media_start(atoms)
    moov = next(a for a in atoms if a[0] == b'moov')
    edit(atoms, moov, mdat, start)
    if packed:
        atoms[atoms.index(moov)] = compress(moov)
    open(sys.argv[3] + '/' + name, 'wb').write(write(atoms))
video, subtitles = sys.argv[1], sys.argv[2]
many = 1 << 20
def many_sizes(atoms, moov, mdat, start):
    set_tables(trak_with(moov, b'vmhd'), table(1, many, 1), repeated(many, (100,), (0,)), table(1, 1, many, 1),
               table(1, start))
def many_chunks(atoms, moov, mdat, start):
    set_tables(trak_with(moov, b'smhd'), table(1, many, 1), table(1, many), table(1, 1, 1, 1),
               repeated(many, (start,)))
def uniform_one(atoms, moov, mdat, start):
    trak = trak_with(moov, b'vmhd')
    set_tables(trak, table(1, 1 << 24, 1), table(1, 1 << 24), table(1, 1, 1 << 24, 1), table(1, start))
    moov[1] += [eval(repr(trak)) for _ in range(3)]
def texts(count, payload):
    def edit(atoms, moov, mdat, start):
        at = start + len(mdat[1])
        mdat[1] += payload
        set_tables(trak_with(moov, b'nmhd'), table(1, count, 10), repeated(count, (len(payload),), (0,)),
                   table(1, 1, 1, 1), repeated(count, (at,)))
    return edit
make(video, 'cmov_many_sizes.mov', many_sizes, True)
make(video, 'cmov_many_chunks.mov', many_chunks, True)
make(video, 'uniform_size_one.mov', uniform_one, False)
make(subtitles, 'cmov_texts_one_payload.mp4', texts(4000, b'\x1f\xff' + b'A' * 0x1fff), True)
make(subtitles, 'texts_one_short_payload.mp4', texts(500, b'\x00\x02Hi'), False)
PY
ls -l "$out"
