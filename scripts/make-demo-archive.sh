#!/usr/bin/env bash
# Makes the project's own demo nb.dat (pictures drawn and songs composed by
# nbtool) in DIR. Builds nbtool first when it is missing, in $NIMBRA_BUILD
# (default: build/ beside this script's folder). Extra arguments go to
# `nbtool demo` (--solid, --quick).
set -euo pipefail

if [ $# -lt 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  echo "usage: $0 DIR [--solid] [--quick]" >&2
  exit 2
fi
dir=$1
shift

root=$(cd "$(dirname "$0")/.." && pwd)
build=${NIMBRA_BUILD:-$root/build}
nbtool="$build/tools/nbtool"

if [ ! -x "$nbtool" ] || [ ! -x "$build/tools/nbtool-media" ]; then   # demo runs in nbtool-media
  jobs=$(nproc 2>/dev/null || echo 2)
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$build" -j"$jobs" --target nbtool
fi

exec "$nbtool" demo "$dir" "$@"
