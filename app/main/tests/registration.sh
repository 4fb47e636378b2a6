#!/usr/bin/env bash
# The registration scripts/run makes, on a clean registry of a build that holds test stand-ins
# too: every registered class is served by one of the program's own servers, each of them serves
# classes, and the source reader's class is the family library's, not a stand-in's.
# Arguments: the register script, the build folder.
set -euo pipefail
register=$1 build=$2
work=$(mktemp -d /tmp/clipwave-registration-XXXXXX)
trap 'rm -rf "$work"' EXIT
export CLIPWAVE_REGISTRY_DIR=$work/registry
mkdir -p "$CLIPWAVE_REGISTRY_DIR"
# The build must hold a stand-in, or the test would prove nothing.
stand_in=$build/lib/libapp_profiles_fake_reader.so
[ -f "$stand_in" ] || { echo "no test stand-in in $build/lib"; exit 1; }
# The build's libraries, with the stand-in once more under a name that sorts after every
# server: registration by the order of names would end with the stand-in's class.
tree=$work/build
mkdir -p "$tree/lib" "$tree/bin"
ln -s "$build/bin/qxregsvr" "$tree/bin/qxregsvr"
for lib in "$build"/lib/lib*.so; do ln -s "$lib" "$tree/lib/$(basename "$lib")"; done
ln -s "$stand_in" "$tree/lib/libzz_stand_in.so"

"$register" "$tree"
list=$("$build/bin/qxregsvr" --list | tail -n +2)
[ -n "$list" ] || { echo "nothing registered"; exit 1; }

own="libframekit.so libformatdesk.so libmoviedock.so libpacketyard.so libfamily.so"
declare -A served=()
while read -r clsid rest; do
  path=${rest##* }
  lib=$(basename "$path")
  case " $own " in
    *" $lib "*) served[$lib]=$(( ${served[$lib]:-0} + 1 )) ;;
    *) echo "class $clsid is served by $path, not by one of the program's servers"; exit 1 ;;
  esac
done <<<"$list"
for lib in $own; do
  [ "${served[$lib]:-0}" -gt 0 ] || { echo "$lib serves no class"; exit 1; }
done

# The source reader's class, which the fake reader claims as well.
reader=$(grep -i '^{5A65907A-7FA7-40FF-A24A-BB0DB74B9045}' <<<"$list" || true)
[ -n "$reader" ] || { echo "the source reader's class is not registered"; exit 1; }
[ "$(basename "${reader##* }")" = libfamily.so ] || { echo "the source reader is served by ${reader##* }"; exit 1; }

# A missing server fails the registration instead of leaving the program half registered.
partial=$work/partial
mkdir -p "$partial/lib" "$partial/bin"
ln -s "$build/bin/qxregsvr" "$partial/bin/qxregsvr"
ln -s "$build/lib/libframekit.so" "$partial/lib/libframekit.so"
if "$register" "$partial" 2>/dev/null; then echo "a build without the other servers registered"; exit 1; fi
echo "registration ok: ${!served[*]}"
