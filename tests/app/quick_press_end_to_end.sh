#!/usr/bin/env bash
# Presses shorter than a frame, in the real program under Xvfb: `xdotool
# click 1` and `xdotool key x` send the press and the release at once, so both
# reach the program between two of its frames. Every click on Next must move
# the track (a new title in the log), and every tap of X must end the program
# at once with code 0.
# usage: quick_press_end_to_end.sh path/to/nimbra [tries]
set -u
NIMBRA=$1
TRIES=${2:-5}
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
source "$SCRIPT_DIR/e2e_lib.sh"

e2e_begin
e2e_show_archive
e2e_start_xvfb "$WORK"
titles() { grep -c "^Player::Title(" "$1"; }

# X tapped: the program ends at once, without its teardown, in the intro.
for try in $(seq 1 "$TRIES"); do
  e2e_launch "x-$try.log" "$NIMBRA" --no-launcher --no-sound
  e2e_wait_window "^Nimbra DuzAdar$"
  e2e_wait_for 20 grep -q "^Panel::Create" "x-$try.log" || fail "x $try: the show did not start"
  sleep 2   # into the intro's frames
  kill -0 "$E2E_APP_PID" 2>/dev/null || fail "x $try: the program ended before the key"
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
  xdotool key x
  e2e_wait_exit 3
  [ "$EXIT_CODE" -eq 0 ] || fail "x $try: exit code $EXIT_CODE"
  grep -qx "<hr>DestructorInit:" "x-$try.log" && fail "x $try: the program was torn down, not ended at once"
done
echo "xdotool key x: the program ended at once $TRIES times in $TRIES"

# Next clicked: each click moves the track once.
e2e_launch click.log "$NIMBRA" --no-launcher --no-sound
e2e_wait_window "^Nimbra DuzAdar$"
e2e_wait_for 45 grep -q "^Player::Title(" click.log || fail "no player screen after the intro"
sleep 1
xdotool mousemove --sync $(e2e_screen 196 132)
sleep 0.5
for try in $(seq 1 "$TRIES"); do
  before=$(titles click.log)
  xdotool click 1
  e2e_wait_for 2 test "$(titles click.log)" -gt "$before" || fail "click $try on Next did not change the title"
  sleep 0.5
  [ "$(titles click.log)" -eq $(( before + 1 )) ] || fail "click $try moved the track more than once"
done
echo "xdotool click 1 on Next: the title changed $TRIES times in $TRIES ($(grep "^Player::Title(" click.log | tail -1))"
kill -TERM "$E2E_APP_PID"
e2e_wait_exit 10
echo "PASS"
