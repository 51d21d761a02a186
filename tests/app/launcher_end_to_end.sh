#!/usr/bin/env bash
# The launcher strip and the setup dialog of the real program under Xvfb: the
# strip comes first (centred, class "Korvane", its bitmap in place), Setup
# opens the dialog, "D3D Hardware" on the software renderer is refused with
# the "info" message box while the dialog stays open, Cancel closes the
# dialog, Enter starts the show; a second run ends on Exit with code 0 after
# the teardown and before any main window; a third takes choices made with
# OK into start-up.
# usage: launcher_end_to_end.sh path/to/nimbra path/to/bitmap138.png
set -u
NIMBRA=$1
BITMAP=$2
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
source "$SCRIPT_DIR/e2e_lib.sh"
e2e_begin
e2e_start_xvfb "$WORK"

press() { e2e_hold "$1"; sleep 0.3; }   # press KEY: then a pause, as a person would
focus() {   # focus WINDOW: the keyboard's, once the program has shown it and seen it
  e2e_wait_for 30 e2e_viewable "$1" || fail "window $1 was never shown"
  xdotool windowfocus --sync "$1"; sleep 0.3
}
click_at() { e2e_click "$1" "$2"; sleep 0.3; }   # click_at X Y (screen pixels), then a pause
# SDL's message box names its window in UTF-8 only, which xdotool's name
# search does not read.
message_box() { xwininfo -root -tree | awk '/"info": \(/{print $1; exit}'; }
geometry() {   # geometry WINDOW -> "X Y WIDTH HEIGHT"
  xwininfo -id "$1" | awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
                           /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
running() { kill -0 "$E2E_APP_PID" 2>/dev/null; }
start_program() {   # start_program LOG -> LAUNCHER
  e2e_launch "$1" "$NIMBRA"
  e2e_find_window "^Nimbra DuzAdar launcher$" 20 || fail "no launcher window"
  LAUNCHER=$WINDOW
  e2e_wait_for 30 e2e_viewable "$LAUNCHER" || fail "the launcher window was never shown"
  sleep 0.5
}
main_window() { xdotool search --name "^Nimbra DuzAdar$" 2>/dev/null | head -1; }
# Centre of the control at dialog units (x, y, w, h) of a window laid out in
# UNITS_W x UNITS_H units: "X Y" in screen pixels.
control_centre() {   # control_centre WINDOW UNITS_W UNITS_H x y w h
  read -r wx wy ww wh <<< "$(geometry "$1")"
  echo $(( wx + ($4 * 2 + $6) * ww / ($2 * 2) )) $(( wy + ($5 * 2 + $7) * wh / ($3 * 2) ))
}

# --- First run: the strip, the setup dialog, the refusal, Cancel, Enter -------
start_program run1.log
[ -z "$(main_window)" ] || fail "the main window exists before the launcher has closed"
xprop -id "$LAUNCHER" WM_CLASS | grep -q '"Korvane", "Korvane"' || fail "launcher class: $(xprop -id "$LAUNCHER" WM_CLASS)"
read -r X Y W H <<< "$(geometry "$LAUNCHER")"
[ $(( (1024 - W) / 2 - X )) -ge -1 ] && [ $(( (1024 - W) / 2 - X )) -le 1 ] &&
  [ $(( (768 - H) / 2 - Y )) -ge -1 ] && [ $(( (768 - H) / 2 - Y )) -le 1 ] ||
  fail "the strip ($W x $H at $X,$Y) is not centred on the 1024x768 screen"
# 282 x 21 dialog units of an 8-point font: about 1.5 x 1.6 pixels a unit.
[ "$W" -ge 380 ] && [ "$W" -le 480 ] && [ "$H" -ge 28 ] && [ "$H" -le 40 ] || fail "strip size $W x $H"
echo "launcher first: ${W}x${H} at $X,$Y, centred, class Korvane, no main window"
FOUND=$(python3 "$SCRIPT_DIR/launcher_bitmap.py" "$BITMAP" "$X" "$Y" "$W" "$H") || fail "bitmap: $FOUND"
echo "bitmap 138 $FOUND"

# Setup, with the mouse.
read -r CX CY <<< "$(control_centre "$LAUNCHER" 282 21 53 2 50 17)"
click_at "$CX" "$CY"
e2e_find_window "^Nimbra DuzAdar setup$" 30 || fail "Setup did not open the dialog"
SETUP=$WINDOW
xprop -id "$SETUP" WM_CLASS | grep -q '"Korvane", "Korvane"' || fail "setup class: $(xprop -id "$SETUP" WM_CLASS)"
echo "Setup opened the setup dialog"

# "D3D Hardware" with the keyboard: Tab from OK to Cancel to the graphics
# list, Down to the second entry, Enter for OK.
focus "$SETUP"
press Tab; press Tab; press Down; press Return
# The box is a process of its own: it may take a while to come on a busy machine.
box_up() { [ -n "$(message_box)" ]; }
e2e_wait_for 30 box_up
BOX=$(message_box)
[ -n "$BOX" ] || fail "no message box titled info after choosing D3D Hardware"
[ -n "$(xdotool search --name "^Nimbra DuzAdar setup$")" ] || fail "the setup dialog closed behind the message box"
grep -q "^Setup::Custom$" run1.log && fail "a refused OK wrote the choices"
echo "D3D Hardware refused with the info message box; the dialog stays open"
# Its OK button, with the mouse: the box runs in a process of its own and
# is the only window at that place.
read -r BX BY BW BH <<< "$(geometry "$BOX")"
box_gone() { [ -z "$(message_box)" ]; }
for attempt in 1 2 3; do
  click_at $(( BX + BW / 2 )) $(( BY + BH - 20 ))
  e2e_wait_for 10 box_gone && break
done
[ -z "$(message_box)" ] || fail "the message box did not close"
[ -n "$(xdotool search --name "^Nimbra DuzAdar setup$")" ] || fail "the setup dialog closed with the message box"

# Cancel, with the mouse.
read -r CX CY <<< "$(control_centre "$SETUP" 272 85 215 69 50 14)"
click_at "$CX" "$CY"
setup_gone() { [ -z "$(xdotool search --name "^Nimbra DuzAdar setup$")" ]; }
e2e_wait_for 20 setup_gone
[ -z "$(xdotool search --name "^Nimbra DuzAdar setup$")" ] || fail "Cancel did not close the dialog"
[ -n "$(xdotool search --name "^Nimbra DuzAdar launcher$")" ] || fail "the strip closed with the dialog"
grep -q "^Setup::Custom$" run1.log && fail "Cancel wrote the choices"
[ -z "$(main_window)" ] || fail "the main window appeared before Run"
echo "Cancel closed the dialog, nothing written, the strip stays"

# Enter at the strip: the show starts.
focus "$LAUNCHER"
press Return
e2e_find_window "^Nimbra DuzAdar$" 20 || fail "Enter did not start the show"
MAIN=$WINDOW
[ -z "$(xdotool search --name "^Nimbra DuzAdar launcher$")" ] || fail "the strip is still there"
sleep 1
grep -qx "<hr>InitSound:" run1.log || fail "start-up did not reach InitSound"
running || fail "the show ended by itself: the dialogs' events reached it"
echo "Enter started the show (window $MAIN)"
e2e_key x
e2e_wait_exit 20
[ "$EXIT_CODE" -eq 0 ] || fail "X key: exit code $EXIT_CODE"

# --- Second run: Exit ---------------------------------------------------------
start_program run2.log
read -r CX CY <<< "$(control_centre "$LAUNCHER" 282 21 1 2 50 17)"
click_at "$CX" "$CY"
e2e_wait_exit 20
[ "$EXIT_CODE" -eq 0 ] || fail "Exit: exit code $EXIT_CODE"
grep -qx "<hr>DestructorInit:" run2.log || fail "Exit did not run the teardown"
grep -q "InitD3D" run2.log && fail "Exit went on with start-up"
echo "Exit: code 0 after the teardown, no main window"

# --- Third run: OK takes the choices into start-up -------------------------------
start_program run3.log
focus "$LAUNCHER"
press Tab; press Tab; press space   # Run -> Exit -> Setup
e2e_find_window "^Nimbra DuzAdar setup$" 30 || fail "Space on Setup did not open the dialog"
SETUP=$WINDOW
focus "$SETUP"
# OK -> Cancel -> graphics -> device -> rate -> Culling: Space clears it; the
# next Tab reaches "eXtreme Low Quality": Space checks it.
for k in Tab Tab Tab Tab Tab; do press $k; done
press space; press Tab; press space
press Return
e2e_wait_for 20 setup_gone
[ -z "$(xdotool search --name "^Nimbra DuzAdar setup$")" ] || fail "OK did not close the dialog"
for line in "Setup::Custom" "Setup::GfxMode(0 Software)" "Setup::MsxMode(44100)" "Setup::NoFX(1)" "Setup::Cull(0)" \
            "Setup::EAX(0)" "Setup::Tnl(32)"; do
  grep -qxF "$line" run3.log || fail "OK did not log $line"
done
focus "$LAUNCHER"
press Return
e2e_find_window "^Nimbra DuzAdar$" 20 || fail "Enter did not start the show after OK"
sleep 1
grep -qx "<hr>InitSound:" run3.log || fail "start-up did not reach InitSound after OK"
echo "OK logged the choices (Software, no culling, low quality) and start-up went on"
e2e_key x
e2e_wait_exit 20
echo "PASS"
