#!/usr/bin/env bash
# Runs renderer_comparison (the show through SDL's OpenGL and OpenGL ES 2
# renderers against its software renderer) on a private X server with
# Mesa's processor-drawn OpenGL. The screen is 1000x600, so that the full-
# screen window is not 4:3 and the letterbox is drawn. Without Xvfb the test
# is skipped (exit code 77), not failed.
# usage: renderer_comparison_under_xvfb.sh path/to/renderer_comparison [gtest options...]
set -u
BINARY=$1
shift
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed"; exit 77; }
source "$(cd "$(dirname "$0")" && pwd)/../app/e2e_lib.sh"
e2e_begin
e2e_start_xvfb "$WORK" 1000x600
export NIMBRA_ALLOW_SOFTWARE_GL=1
"$BINARY" "$@"
