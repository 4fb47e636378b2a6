#!/usr/bin/env bash
# Makes the seed corpora of the document, skin, INI, language and player template targets: a
# program skin written by the skin generator (its skin.ini and picture, and the same skin.ini
# with an 8 x 8 picture of Debian's ffmpeg), a skin whose many controls name one large section,
# the program's own RTF documents, and a language file as the language layer reads it. Usage: fuzz/make_ui_seeds.sh [build folder, default build/asan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/asan}
corpus="$root/fuzz/corpus"
cmake --build "$build" --target clipwave_skingen >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for t in ini_file language_file rtf_document skin_folder player_templates; do
  mkdir -p "$corpus/$t"
  find "$corpus/$t" -name 'seed-*' -delete
done
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$build/bin/clipwave_skingen" \
  "$root/app/skins/palettes/00-Zozir.txt" "$tmp/skin" 2>/dev/null
ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=8x8:duration=1 -frames:v 1 "$tmp/small.png"
file() { printf '\n\001%s\n' "$1"; cat "$2"; }  # a file entry of a folder input

cp "$tmp/skin/skin.ini" "$corpus/ini_file/seed-skin.ini"
# 1024 controls of several types naming one section of 1000 keys and more, by names that differ
# in case: every object reads its booleans, font styles, rects and rect names from that section.
awk 'BEGIN {
  split("button panel checkradio label edit trackbar combobox tesselskindata multytrim timeline", type, " ")
  print "[SKINCONTROLS]"; print "count=1024"
  for (i = 0; i < 1024; i++) print i "=" (i % 2 ? "Shared" : "SHARED") ":" type[i % 10 + 1]
  print "[shared]"
  for (i = 0; i < 1000; i++) print "k" i "=" i
  print "leftstretch=1"; print "topstretch=2"; print "stretcheffect="; print "fontstyle=fsbold,fsunderline"
  print "skinrect=0,0,16,16"; print "fontheight=11"; print "RectNames=a b"; print "a=1,2,3,4"; print "b.Client=0,0,1,1"
}' >"$tmp/one-section.ini"
cp "$tmp/one-section.ini" "$corpus/ini_file/seed-one-section.ini"
cp "$tmp/one-section.ini" "$corpus/skin_folder/seed-one-section"
printf '[a]\nk=1\nK=2\n; note\n[A]\nj=3\n=empty key\n[b]\nno value\n' >"$corpus/ini_file/seed-duplicates.ini"
for doc in "$root"/app/main/data/*.rtf; do cp "$doc" "$corpus/rtf_document/seed-$(basename "$doc")"; done
printf '{\\rtf1{\\fonttbl{\\f0\\fcharset204 Arial;}}{\\pict\\bin4 \n}{\n}x\\par \\bin3 {}\\par}' >"$corpus/rtf_document/seed-bin.rtf"
{ cat "$tmp/skin/skin.ini"; file controls.png "$tmp/skin/controls.png"; } >"$corpus/skin_folder/seed-generated"
{ cat "$tmp/skin/skin.ini"; file controls.png "$tmp/small.png"; } >"$corpus/skin_folder/seed-small-picture"
{ printf 'swf'; file player/a/skin.ini "$tmp/skin/skin.ini"; file player/a/controls.png "$tmp/small.png"
  printf '\n\001html/b.swf\002../outside.swf\n\001player/b\002/tmp\n'; } >"$corpus/player_templates/seed-two"
printf '# comment\nlanguages\tEnglish\tRussian\tGerman\nTFormMain\tCaption\tMain\t\\u0413\tHaupt\\tfenster\\n\nTFormMain\tShort\nTFormAbout\tCaption\tAbout\n' \
  >"$corpus/language_file/seed-three-languages.sil"
du -sh "$corpus"/{ini_file,language_file,rtf_document,skin_folder,player_templates} | sed "s|$corpus/||"
