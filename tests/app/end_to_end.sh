#!/usr/bin/env bash
# The real program end to end: without a display it ends at once with code 0
# and says why; under Xvfb, once Enter has been pressed at the launcher strip,
# it opens its full-screen window "Nimbra DuzAdar"
# (class "Korvane"), draws frames, ends at once on the X key with code 0 and no
# teardown, and ends normally with teardown on a close request. No log line
# ever holds the archive password.
# usage: end_to_end.sh path/to/nimbra archive-password
set -u
NIMBRA=$1
PASSWORD=$2
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
source "$SCRIPT_DIR/e2e_lib.sh"
e2e_begin

# A small archive of stored members: the first intro logo is a black
# picture, so that the intro's frames are black.
e2e_python - <<'PY'
from e2e_files import png, stored_archive
open('nb.dat', 'wb').write(stored_archive([
    ('readme.txt', b'a small archive for the end-to-end run\n'),
    ('kvx_logo.kvx', png((0, 0, 0))),
]))
PY
[ -s nb.dat ] || fail "could not write the archive"

# A failure here must not print the log it found the password in.
check_password_absent() {
  if grep -qF -- "$PASSWORD" "$1"; then E2E_LOG=""; fail "the log holds the archive password"; fi
}

# --- Without a display -------------------------------------------------------
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u SDL_RENDER_DRIVER XDG_RUNTIME_DIR="$WORK" \
  timeout 20 "$NIMBRA" 2> nodisplay.log
rc=$?
[ $rc -eq 0 ] || fail "without a display the exit code was $rc"
grep -qx "Setup::DX" nodisplay.log || fail "without a display the log does not say Setup::DX"
grep -q "^Setup::DX:reason(.\+)$" nodisplay.log || fail "without a display the log gives no reason"
grep -q "InitD3D" nodisplay.log && fail "without a display start-up went on"
check_password_absent nodisplay.log
echo "no display: exit 0, log: $(grep Setup::DX nodisplay.log | tr '\n' ' ')"

# --- Under Xvfb --------------------------------------------------------------
# No sound card here: SDL's silent dummy output stands in, so the sound
# start-up succeeds and the show runs.
e2e_start_xvfb "$WORK"
# A white screen first: the window has no background the server would paint,
# so only the program's frames can turn it black.
read -r LIT SAMPLED <<< "$($PIXELS --paint-root)"
[ "$LIT" = "$SAMPLED" ] || fail "could not paint the screen white ($LIT of $SAMPLED)"

# The launcher strip comes first: Enter (its default button, Run) starts the show.
e2e_start_show run1.log "$NIMBRA"
xprop -id "$WINDOW" WM_CLASS | grep -q '"Korvane", "Korvane"' || fail "window class is not Korvane: $(xprop -id "$WINDOW" WM_CLASS)"
xprop -id "$WINDOW" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "window has no 32x32 icon"
GEOMETRY=$(e2e_window_size "$WINDOW")
[ "$GEOMETRY" = "1024x768" ] || fail "window is $GEOMETRY, not the full 1024x768 screen"
sleep 2
read -r LIT SAMPLED <<< "$($PIXELS)"
[ "$LIT" = "0" ] || fail "the frames do not cover the screen: $LIT of $SAMPLED sampled pixels not black"
echo "frames drawn: all $SAMPLED sampled screen pixels black (were white)"
T0=$(e2e_cpu_ticks); S0=$(date +%s.%N)
sleep 10
T1=$(e2e_cpu_ticks); S1=$(date +%s.%N)
HZ=$(getconf CLK_TCK)
CPU=$(python3 -c "print(f'{100.0 * ($T1 - $T0) / $HZ / ($S1 - $S0):.1f}')")
echo "CPU use while drawing frames: $CPU % of one core (over $(python3 -c "print(f'{$S1 - $S0:.1f}')") s)"
[ "$T1" -gt "$T0" ] || fail "the program used no CPU: no frames"
grep -qx "<hr>InitSound:" run1.log || fail "start-up did not reach InitSound"
# No session bus here: one line says so and the show goes on.
[ "$(grep -c '^MediaControls' run1.log)" = 1 ] && grep -q '^MediaControls: no session bus' run1.log \
  || fail "without a session bus: $(grep '^MediaControls' run1.log)"
# The X key is read at the start of a frame: hold it down over a frame or two.
e2e_key x
e2e_wait_exit 5
[ "$EXIT_CODE" -eq 0 ] || fail "X key: exit code $EXIT_CODE"
grep -q "DestructorInit" run1.log && fail "X key ran the teardown"
check_password_absent run1.log
echo "X key: exit 0 at once, no teardown"

# A close request, from the window system or as a termination signal, ends
# the main loop normally, with teardown.
close_by_window_system() { python3 "$SCRIPT_DIR/close_window.py" "$WINDOW"; }
close_by_signal() { kill -TERM "$E2E_APP_PID"; }
for how in window_system signal; do
  e2e_start_show "close_$how.log" "$NIMBRA"
  sleep 1
  "close_by_$how"
  e2e_wait_exit 5
  [ "$EXIT_CODE" -eq 0 ] || fail "close request ($how): exit code $EXIT_CODE"
  grep -qx "<hr>DestructorInit:" "close_$how.log" || fail "close request ($how): no teardown"
  [ -z "$(tail -n 1 "close_$how.log")" ] || fail "close request ($how): the log is not closed by an empty entry"
  check_password_absent "close_$how.log"
  echo "close request ($how): exit 0 after teardown"
done
echo "PASS"
