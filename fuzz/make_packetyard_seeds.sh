#!/usr/bin/env bash
# Rewrites the seed corpora of the three Packetyard targets (the files named seed-*; the inputs of
# findings stay). Debian's ffmpeg makes tiny program streams and elementary streams; the
# navigation seeds are the PCI and DSI packets of a -target pal-dvd stream and a made-up RDI
# packet. Each seed is a few KB.
# Usage: fuzz/make_packetyard_seeds.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demux="$root/fuzz/corpus/packetyard_demux"
nav="$root/fuzz/corpus/packetyard_nav"
mux="$root/fuzz/corpus/packetyard_mux"
mkdir -p "$demux" "$nav" "$mux"
find "$demux" "$nav" "$mux" -name 'seed-*' -delete
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Demultiplexer seeds: two control bytes (chunk seed, options), then the stream, cut to 6 KB.
stream() {  # name, control bytes (octal escapes), then ffmpeg output options
  local name=$1 control=$2
  shift 2
  ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=32x32:rate=25:duration=0.2 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.2 "$@" "$tmp/$name"
  { printf "$control"; head -c 6144 "$tmp/$name"; } >"$demux/seed-$name"
}
stream vob-mp2.vob '\000\000' -c:v mpeg2video -b:v 64k -g 3 -bf 2 -c:a mp2 -b:a 64k -ac 1 -f vob
stream vob-ac3.vob '\007\001' -c:v mpeg2video -b:v 64k -g 3 -bf 2 -c:a ac3 -b:a 64k -ac 1 -f vob
stream vob-lpcm.vob '\200\006' -c:v mpeg2video -b:v 64k -g 3 -c:a pcm_dvd -ac 1 -f vob
stream vob-dts.vob '\003\010' -c:v mpeg2video -b:v 64k -g 3 -c:a dca -strict -2 -ac 2 -f vob
stream mpeg1.mpg '\011\020' -c:v mpeg1video -b:v 64k -g 3 -c:a mp2 -b:a 64k -ac 1 -f mpeg
stream mpeg4.mpg '\000\000' -c:v mpeg4 -b:v 64k -g 3 -c:a mp2 -b:a 64k -ac 1 -f mpeg

# A DVD pack stream with navigation packs: its first 3 sectors.
ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25:duration=0.2 \
  -f lavfi -i sine=sample_rate=48000:duration=0.2 -target pal-dvd -b:v 200k "$tmp/dvd.vob"
{ printf '\000\000'; head -c 6144 "$tmp/dvd.vob"; } >"$demux/seed-dvd.vob"

# Navigation seeds: a kind byte (0 PCI, 1 DSI, 2 RDI), then the PES packet.
{ printf '\000'; dd if="$tmp/dvd.vob" bs=1 skip=38 count=986 status=none; } >"$nav/seed-pci"
{ printf '\001'; dd if="$tmp/dvd.vob" bs=1 skip=1024 count=1024 status=none; } >"$nav/seed-dsi"
{ printf '\002\000\000\001\277\007\314\120'; head -c 2000 < <(yes 'Packetyard RDI'); } >"$nav/seed-rdi"
# Multiplexer seeds: seven control bytes (stream and muxer, SectorSize, PaddingSize, MuxRate,
# sample seed; see packetyard_mux.cpp), then an elementary stream cut to 6 KB.
es() {  # name, control bytes (octal escapes), then ffmpeg input and output options
  local name=$1 control=$2
  shift 2
  ffmpeg -v error -nostdin -y "$@" "$tmp/$name"
  { printf "$control"; head -c 6144 "$tmp/$name"; } >"$mux/seed-$name"
}
pictures=(-f lavfi -i testsrc=size=64x48:rate=25:duration=0.5)
tone=(-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -ac 2)
es dvd-m2v '\010\000\010\000\000\000\003' "${pictures[@]}" -c:v mpeg2video -b:v 200k -g 4 -bf 2 -f mpeg2video
es ps-m1v '\200\024\011\024\000\000\005' "${pictures[@]}" -c:v mpeg1video -b:v 200k -g 4 -f mpeg1video
es ps-m4v '\041\000\010\000\000\000\007' "${pictures[@]}" -c:v mpeg4 -b:v 200k -g 4 -f m4v
es ps-mp2 '\002\000\002\000\050\000\011' "${tone[@]}" -c:a mp2 -b:a 64k -f mp2
es dvd-ac3 '\013\000\010\000\000\000\013' "${tone[@]}" -c:a ac3 -b:a 96k -f ac3
es ps-dts '\124\000\010\000\000\000\015' "${tone[@]}" -c:a dca -strict -2 -f dts
es dvd-lpcm '\015\000\010\000\000\000\017' "${tone[@]}" -f s16le
{ printf '\016\000\010\000\000\000\021'; head -c 3000 < <(yes 'sub-picture unit'); } >"$mux/seed-dvd-subpicture"
du -sh "$demux" "$nav" "$mux" | sed "s|$root/||"
