# Sourced by the scripts that drive a program on an X server. x_program_start NAME TOOL...:
# ends the script when one of the tools is missing, then makes $work, a folder of its own, and
# sets $pid empty; at the script's end the program whose process id the script keeps in $pid is
# stopped and the folder removed.
x_program_start() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool is not installed"; exit 1; }
  done
  work=$(mktemp -d "/tmp/$name-XXXXXX")
  pid=
  trap x_program_cleanup EXIT
}
x_program_cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
