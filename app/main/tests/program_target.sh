#!/usr/bin/env bash
# scripts/run builds what the program needs and nothing else: the commands of the target it
# builds make the program, its registration tool, the libraries it registers, the skins, the
# profile file and the About box's documents, and no test program, test stand-in, benchmark,
# fuzz replay or demo.
# Arguments: the run script, the build folder.
set -euo pipefail
run=$1 build=$2
grep -q -- '--target clipwave_program' "$run" || { echo "scripts/run does not build the program's target alone"; exit 1; }
commands=$(ninja -C "$build" -t commands clipwave_program)
outputs=$(grep -oE -- ' -o [^ ]+' <<<"$commands" | sed 's/^ -o //' | sort -u)
status=0
for need in bin/clipwave bin/qxregsvr lib/libframekit.so lib/libformatdesk.so lib/libmoviedock.so \
  lib/libpacketyard.so lib/libfamily.so; do
  grep -qx -- "$need" <<<"$outputs" || { echo "not made by the program's target: $need"; status=1; }
done
for data in bin/profiles bin/About.rtf bin/EULA.rtf skins; do
  grep -q -- "$data" <<<"$commands" || { echo "not copied by the program's target: $data"; status=1; }
done
extra=$(grep -E '(_tests|/tests/|bench|fuzz|demo|stand_in|fake)' <<<"$outputs" | grep -v '/testing/' || true)
if [ -n "$extra" ]; then
  echo "the program's target builds what the program does not need:"
  head -20 <<<"$extra"
  status=1
fi
exit $status
