#!/usr/bin/env bash
# Compiles with clang++ (syntax only), as the fuzz build would, one translation unit that
# includes every header of the project's include folders among the given ones and the headers
# of fuzz/. Without clang++ the check is skipped (77), or fails when CLIPWAVE_REQUIRE_TOOLS is
# set.
# Usage: check_clang_headers.sh source-root include-folder-list translation-unit-to-write
set -euo pipefail
root=$1 dirs=$2 unit=$3
cxx=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$cxx" ]; then
  echo "clang++ is not installed"
  [ -n "${CLIPWAVE_REQUIRE_TOOLS:-}" ] && exit 1
  exit 77
fi
flags=()
: >"$unit"
while read -r dir; do
  # The compiler's own folder stays last in its search order.
  [ -z "$dir" ] || [ "$dir" = /usr/include ] && continue
  flags+=("-I$dir")
  case "$dir" in
    "$root"/*/include) find "$dir" -name '*.h' | sort | sed 's/.*/#include "&"/' >>"$unit" ;;
  esac
done <"$dirs"
find "$root/fuzz" -maxdepth 1 -name '*.h' | sort | sed 's/.*/#include "&"/' >>"$unit"
echo "$("$cxx" --version | head -1): $(wc -l <"$unit") headers"
# Qt's keywords stay off where its headers meet the COM layer's, as in the libraries.
exec "$cxx" -std=c++20 -fsyntax-only -fPIC -DQT_NO_KEYWORDS "${flags[@]}" "$unit"
