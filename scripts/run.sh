#!/usr/bin/env bash
# Builds the music disk and runs it on the project's demo archive; options
# go to nimbra (e.g. --window, --no-sound).
# It builds in a folder of its own, build-run/, without the tests and the
# benchmarks, so that it never changes what scripts/test.sh builds in build/
# (and test.sh never slows this one down with the test suites).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
build="$root/build-run"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DNIMBRA_TESTS=OFF -DNIMBRA_BENCH=OFF
cmake --build "$build" -j"$jobs"

if [ ! -x "$build/src/app/nimbra" ]; then
  echo "The music disk program (nimbra) is not part of the build yet; only nbtool is: $build/tools/nbtool"
  exit 0
fi

demo="$build/demo"
if [ ! -f "$demo/nb.dat" ]; then
  if [ -x "$root/scripts/make-demo-archive.sh" ]; then
    NIMBRA_BUILD="$build" bash "$root/scripts/make-demo-archive.sh" "$demo"
  else
    echo "No demo archive yet: the program will start without its assets."
    mkdir -p "$demo"
  fi
fi
cd "$demo"
exec "$build/src/app/nimbra" "$@"
