#!/usr/bin/env bash
# scripts/run builds what the program needs and nothing else: the target it builds reaches the
# program, its registration tool, the libraries it registers, the skins, the profile file and
# the About box's documents, and no test program, test stand-in, benchmark, fuzz replay or demo.
# Arguments: the run script, the build folder.
set -euo pipefail
run=$1 build=$2
grep -q -- '--target clipwave_program' "$run" || { echo "scripts/run does not build the program's target alone"; exit 1; }
inputs=$(ninja -C "$build" -t inputs clipwave_program)
status=0
for need in bin/clipwave bin/qxregsvr lib/libframekit.so lib/libformatdesk.so lib/libmoviedock.so \
  lib/libpacketyard.so lib/libfamily.so profiles/swfprofiles.xml bin/About.rtf bin/EULA.rtf; do
  grep -q -- "$need\$" <<<"$inputs" || { echo "missing from the program's target: $need"; status=1; }
done
grep -q -- "skins/" <<<"$inputs" || { echo "no skin in the program's target"; status=1; }
extra=$(grep -E '(_tests|_test\b|/tests/|bench|fuzz|demo|stand_in|fake)' <<<"$inputs" | grep -v '/testing/' || true)
if [ -n "$extra" ]; then
  echo "the program's target builds what the program does not need:"
  head -20 <<<"$extra"
  status=1
fi
exit $status
