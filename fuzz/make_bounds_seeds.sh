#!/usr/bin/env bash
# Writes the regression inputs of the cost bounds: small forms of inputs whose cost once grew
# much faster than their size. A skin of many item-view controls naming one section of many
# RectNames pieces (reading) and of many rect names (saving); one pack of many empty PES packets
# fed 1 to 16 bytes at a time; a progressive JPEG of 101 scans, alone and as a movie's cover.
# Each is well under 200 KB. Usage: fuzz/make_bounds_seeds.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus="$root/fuzz/corpus"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Skins: 512 controls in two spellings of one section.
controls() { echo "[SKINCONTROLS]"; echo "count=512"; for ((i = 0; i < 512; i++)); do echo "$i=$([ $((i % 2)) = 0 ] && echo Items || echo ITEMS):tesselskindata"; done; }
{ controls; echo "[Items]"; echo "RectNames=a"
  awk 'BEGIN { for (n = 1; n <= 4000; n++) print "RectNames" n "=n" n " m" n; print "a=1,2,3,4" }'
} >"$corpus/skin_folder/regress-rect-names-in-many-keys"
{ controls; echo "[Items]"
  awk 'BEGIN { s = "RectNames=r0"; for (n = 1; n < 1000; n++) s = s " r" n; print s
               for (n = 0; n < 1000; n += 7) print "r" n "=" n ",1,2,3" }'
} >"$corpus/skin_folder/regress-rect-names-saved"

# Program stream: the chunk seed 1 (1 to 16 bytes a chunk), options 0, then an MPEG-2 pack of
# 12,000 empty video packets and the next pack header.
pack='\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x00\x00\x03\xF8'
perl -e "print \"\\x01\\x00$pack\" . (\"\\x00\\x00\\x01\\xE0\\x00\\x03\\x80\\x00\\x00\" x 12000) . \"$pack\"" \
  >"$corpus/packetyard_demux/regress-empty-packets-small-chunks"

# A grey 8192 x 4096 progressive JPEG of 101 scans: a DC scan of one bit a block, then AC scans
# that end all blocks through runs of 32767 (EOB14), a few bytes each.
perl -e '
  my ($w, $h, $scans) = (8192, 4096, 101);
  my $out = "\xFF\xD8\xFF\xDB\x00\x43\x00" . ("\x01" x 64);
  $out .= "\xFF\xC2\x00\x0B\x08" . pack("nn", $h, $w) . "\x01\x01\x11\x00";
  $out .= "\xFF\xC4\x00\x14" . chr($_->[0]) . "\x01" . ("\x00" x 15) . chr($_->[1]) for [0x00, 0x00], [0x10, 0xE0];
  my $blocks = int(($w + 7) / 8) * int(($h + 7) / 8);
  my $sos = sub { "\xFF\xDA\x00\x08\x01\x01\x00" . chr($_[0]) . chr($_[1]) . "\x00" };
  $out .= $sos->(0, 0) . ("\x00" x int($blocks / 8));
  # One run: the code 0 and 14 bits of ones; bytes FF are followed by a stuffed 00.
  my $bits = ("0" . ("1" x 14)) x int(($blocks + 32766) / 32767);
  $bits .= "1" x ((8 - length($bits) % 8) % 8);
  (my $ac = pack("B*", $bits)) =~ s/\xFF/\xFF\x00/g;
  $out .= $sos->(1, 63) . $ac for 2 .. $scans;
  print $out . "\xFF\xD9";
' >"$tmp/scans.jpg"
cp "$tmp/scans.jpg" "$corpus/picture_codec/regress-101-scans.jpg"
ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=32x24:rate=10:duration=0.2 -i "$tmp/scans.jpg" \
  -map 0:v -map 1 -c:v mpeg4 -q:v 20 -c:v:1 copy -disposition:v:1 attached_pic \
  "$corpus/moviedock_open/regress-cover-101-scans.mp4"
ls -l "$corpus"/{skin_folder,packetyard_demux,picture_codec,moviedock_open}/regress-{rect-name*,empty-packets*,101-scans*,cover-101*} \
  2>/dev/null | awk '{ print $5, $NF }' | sed "s|$corpus/||"
