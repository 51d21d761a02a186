#!/usr/bin/env bash
# Builds the music disk and runs it on the project's demo archive; options
# go to nimbra (e.g. --window, --no-sound).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DNIMBRA_TESTS=OFF -DNIMBRA_BENCH=OFF
cmake --build "$root/build" -j"$jobs"

if [ ! -x "$root/build/src/app/nimbra" ]; then
  echo "The music disk program (nimbra) is not part of the build yet; only nbtool is: $root/build/tools/nbtool"
  exit 0
fi

demo="$root/build/demo"
if [ ! -f "$demo/nb.dat" ]; then
  if [ -x "$root/scripts/make-demo-archive.sh" ]; then
    bash "$root/scripts/make-demo-archive.sh" "$demo"
  else
    echo "No demo archive yet: the program will start without its assets."
    mkdir -p "$demo"
  fi
fi
cd "$demo"
exec "$root/build/src/app/nimbra" "$@"
