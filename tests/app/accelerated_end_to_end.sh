#!/usr/bin/env bash
# The real program on the accelerated path, end to end under Xvfb: with
# NIMBRA_ALLOW_SOFTWARE_GL=1, Mesa's processor-drawn OpenGL counts as a
# graphics card, so the show draws through SDL's OpenGL renderer as it does
# on a desktop with one. The log must name that adapter, the renderer the
# show's device was made on must be SDL's "opengl" (bench/show/show_probe.c,
# preloaded, records each renderer made), the first intro logo and then the
# player screen must show, and X must end the program at once with code 0.
# usage: accelerated_end_to_end.sh path/to/nimbra
set -u
NIMBRA=$1
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
source "$SCRIPT_DIR/e2e_lib.sh"

e2e_begin
e2e_show_archive

gcc -shared -fPIC -O2 -o "$WORK/show_probe.so" "$SCRIPT_DIR/../../bench/show/show_probe.c" -ldl \
  || fail "could not build the probe"
# A sanitizer build wants its runtime first; the probe only passes calls on.
export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

e2e_start_xvfb "$WORK"
export NIMBRA_ALLOW_SOFTWARE_GL=1
colour_is() { e2e_near "$($PIXELS --at $(e2e_screen "$1" "$2"))" "$3"; }

e2e_start_show show.log env NB_RENDERER_PROBE="$WORK/renderers.txt" LD_PRELOAD="$WORK/show_probe.so" "$NIMBRA" --no-sound
grep -q '^Setup::Adapter(opengl (llvmpipe' show.log || fail "the log names no OpenGL adapter: $(grep Setup::Adapter show.log)"
echo "log: $(grep -m1 '^Setup::Adapter' show.log)"

e2e_wait_for 20 colour_is 320 240 C83C28 || fail "the first intro logo never showed at full strength"
# The launcher's dialogs have renderers of their own, made before the show's.
SHOWN_ON=$(tail -n 1 "$WORK/renderers.txt" 2>/dev/null)
[ "$SHOWN_ON" = opengl ] || fail "the show's device was made on the \"$SHOWN_ON\" renderer, not on OpenGL"
echo "intro: the first logo at full strength, drawn through SDL's $SHOWN_ON renderer"

e2e_wait_for 40 colour_is 600 200 1E3C5A || fail "no player screen after the intro"
echo "player: the panel is on screen"

e2e_key x
e2e_wait_exit 15
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE after X"
grep -q "DestructorInit" show.log && fail "X ran the teardown"
echo "X: the program ended at once with code 0"
echo "PASS"
