#!/usr/bin/env bash
# The show end to end, in the real program under Xvfb: the first intro logo
# at full strength about 7 s in, the player screen after 30 s, a click on
# Next changing the title drawn, Escape starting the outro, and the program
# ending by itself with code 0 about 20 s later, after its teardown.
# usage: show_end_to_end.sh path/to/nimbra [program options...]
set -u
NIMBRA=$1
shift
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
source "$SCRIPT_DIR/e2e_lib.sh"

e2e_begin
python3 "$SCRIPT_DIR/make_show_archive.py" "$SCRIPT_DIR/../../src/resources/assets.h" \
  "$SCRIPT_DIR/../../../shared/fixtures/modules" nb.dat || fail "could not write the archive"

e2e_start_xvfb "$WORK"
# The 640x480 picture fills the 1024x768 screen: 1.6 screen pixels a picture pixel.
screen() { python3 -c "print(int($1 * 1.6), int($2 * 1.6))"; }
# colour_is X Y RRGGBB: the picture pixel shows the colour.
colour_is() { e2e_near "$($PIXELS --at $(screen "$1" "$2"))" "$3"; }
TITLE_AREA="$(screen 360 115) $(screen 240 20)"

e2e_start_show show.log "$NIMBRA" "$@"
START=$(date +%s.%N)

# Intro: the first logo fades in over 5 s and is held until 10 s.
e2e_wait_for 20 colour_is 320 240 C83C28 || fail "the first intro logo never showed at full strength (log: $(tail -3 show.log))"
SEEN=$(python3 -c "print(f'{$(date +%s.%N) - $START:.1f}')")
echo "intro: the first logo at full strength $SEEN s after the window appeared"

# The player screen: the panel's colour away from the title, band and strips.
e2e_wait_for 40 colour_is 600 200 1E3C5A || fail "no player screen after the intro"
echo "player: the panel is on screen"
sleep 1
BEFORE=$($PIXELS --digest $TITLE_AREA)
sleep 1
[ "$($PIXELS --digest $TITLE_AREA)" = "$BEFORE" ] || fail "the title changes by itself"
e2e_click $(screen 195 130)
sleep 1
AFTER=$($PIXELS --digest $TITLE_AREA)
[ "$AFTER" != "$BEFORE" ] || fail "a click on Next did not change the title"
echo "player: a click on Next changed the title"

# Escape: the credits fade in over 10 s; 20 s after the key the program ends.
e2e_key Escape
ESCAPED=$(date +%s.%N)
e2e_wait_for 15 colour_is 320 240 3C28C8 || fail "the outro's credits never showed"
echo "outro: the credits are on screen"
e2e_wait_exit 35
ENDED=$(python3 -c "print(f'{$(date +%s.%N) - $ESCAPED:.1f}')")
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE after the outro"
python3 -c "import sys; sys.exit(0 if 17.0 <= $ENDED <= 30.0 else 1)" || fail "the program ended $ENDED s after Escape"
grep -qx "<hr>DestructorInit:" show.log || fail "no teardown after the outro"
echo "outro: the program ended by itself $ENDED s after Escape, exit code 0, after its teardown"
echo "PASS"
