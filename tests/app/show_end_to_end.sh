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
e2e_show_archive

e2e_start_xvfb "$WORK"
# wait_colour SECONDS X Y RRGGBB: true once the picture pixel shows the colour;
# one process watches it, so that a colour held a few seconds is not missed.
wait_colour() { $PIXELS --wait-near $(e2e_screen "$2" "$3") "$4" "$1"; }
TITLE_AREA="$(e2e_screen 360 115) $(e2e_screen 240 20)"

# The first logo is held at full strength for only 5 s. Its watcher starts
# before the show does, so that however slowly a new process starts on a busy
# machine, it is already watching then.
wait_colour 180 320 240 C83C28 > logo.txt &
LOGO_WATCH=$!
e2e_start_show show.log "$NIMBRA" "$@"
# The show's clock starts once the fifteen pictures are loaded, which a busy
# machine can take many seconds over after the window appeared.
loaded() { [ "$(grep -cx "Panel::Create" show.log)" -ge 15 ]; }
e2e_wait_for 90 loaded || fail "the pictures were never all loaded (log: $(tail -3 show.log))"
START=$(date +%s.%N)

# Intro: the first logo fades in over 5 s and is held until 10 s.
wait "$LOGO_WATCH" || fail "the first intro logo never showed at full strength (last seen $(cat logo.txt); log: $(tail -3 show.log))"
SEEN=$(python3 -c "print(f'{$(date +%s.%N) - $START:.1f}')")
echo "intro: the first logo at full strength $SEEN s after the pictures were loaded"

# The player screen: the panel's colour away from the title, band and strips.
wait_colour 40 600 200 1E3C5A > /dev/null || fail "no player screen after the intro"
echo "player: the panel is on screen"
sleep 1
BEFORE=$($PIXELS --digest $TITLE_AREA)
sleep 1
[ "$($PIXELS --digest $TITLE_AREA)" = "$BEFORE" ] || fail "the title changes by itself"
e2e_click $(e2e_screen 195 130)
title_changed() { [ "$($PIXELS --digest $TITLE_AREA)" != "$BEFORE" ]; }
e2e_wait_for 10 title_changed || fail "a click on Next did not change the title"
echo "player: a click on Next changed the title"

# Escape: the credits fade in over 10 s; 20 s after the key the program ends.
e2e_key Escape
ESCAPED=$(date +%s.%N)
wait_colour 15 320 240 3C28C8 > /dev/null || fail "the outro's credits never showed"
echo "outro: the credits are on screen"
e2e_wait_exit 35
ENDED=$(python3 -c "print(f'{$(date +%s.%N) - $ESCAPED:.1f}')")
[ "$EXIT_CODE" -eq 0 ] || fail "exit code $EXIT_CODE after the outro"
python3 -c "import sys; sys.exit(0 if 17.0 <= $ENDED <= 30.0 else 1)" || fail "the program ended $ENDED s after Escape"
grep -qx "<hr>DestructorInit:" show.log || fail "no teardown after the outro"
echo "outro: the program ended by itself $ENDED s after Escape, exit code 0, after its teardown"
echo "PASS"
