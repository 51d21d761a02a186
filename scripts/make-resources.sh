#!/usr/bin/env bash
# Redraws the program's own pictures (icon 135, launcher bitmap 138) into
# src/resources with tools/resources/nbresources. The build embeds whatever
# PNG files are there.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${NIMBRA_BUILD:-$ROOT/build}
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" --target nbresources -j2
"$BUILD/tools/resources/nbresources" "$ROOT/src/resources"
echo "wrote $ROOT/src/resources/icon135.png and bitmap138.png"
