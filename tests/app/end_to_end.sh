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
fail() { echo "FAIL: $*"; exit 1; }
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
# For sanitizer builds of the program (no effect otherwise).
export LSAN_OPTIONS="suppressions=$SCRIPT_DIR/../../scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK" || exit 1

# A small archive of stored members, written by hand (RAR 2.x layout): the
# first intro logo is a black picture, so that the intro's frames are black.
python3 - <<'PY'
import struct, zlib
def png(w, h, rgb):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\x00' + bytes(rgb) * w for _ in range(h))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
def member(name, data):
    n = name.encode()
    head = struct.pack('<HBHHIIBIIBBHI', 0, 0x74, 0x8000, 32 + len(n), len(data), len(data), 0, 0, 0, 20, 0x30, len(n), 0x20)
    return head + n + data
arc = bytes([0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00]) + struct.pack('<HBHH', 0, 0x73, 0, 13) + bytes(6)
arc += member('readme.txt', b'a small archive for the end-to-end run\n')
arc += member('kvx_logo.kvx', png(8, 8, (0, 0, 0)))
open('nb.dat', 'wb').write(arc)
PY
[ -s nb.dat ] || fail "could not write the archive"

check_password_absent() {
  if grep -qF -- "$PASSWORD" "$1"; then fail "the log holds the archive password"; fi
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
export SDL_AUDIODRIVER=dummy
DISPLAY_NUM=""
for n in $(seq 91 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then DISPLAY_NUM=$n; break; fi
done
[ -n "$DISPLAY_NUM" ] || fail "no free display number"
# -noreset: the white screen painted below must outlast its painter.
Xvfb ":$DISPLAY_NUM" -noreset -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
for i in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] || fail "Xvfb did not start"
# Another run may have taken the number meanwhile: only our own server counts.
kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb on :$DISPLAY_NUM did not start (display taken)"
export DISPLAY=":$DISPLAY_NUM"
unset SDL_VIDEODRIVER SDL_RENDER_DRIVER WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR="$WORK"
PIXELS="python3 $SCRIPT_DIR/screen_pixels.py"
# A white screen first: the window has no background the server would paint,
# so only the program's frames can turn it black.
read -r LIT SAMPLED <<< "$($PIXELS --paint-root)"
[ "$LIT" = "$SAMPLED" ] || fail "could not paint the screen white ($LIT of $SAMPLED)"

start_program() {
  "$NIMBRA" 2> "$1" &
  APP_PID=$!
  # The launcher strip comes first: Enter (its default button, Run) starts
  # the show. Keys are read once a frame: hold it over a few.
  LAUNCHER=""
  for i in $(seq 1 100); do
    LAUNCHER=$(xdotool search --name "^Nimbra DuzAdar launcher$" 2>/dev/null | head -1)
    [ -n "$LAUNCHER" ] && break
    sleep 0.1
  done
  [ -n "$LAUNCHER" ] || fail "no launcher window"
  sleep 0.5
  xdotool windowfocus --sync "$LAUNCHER"
  xdotool keydown Return; sleep 0.3; xdotool keyup Return
  WINDOW=""
  for i in $(seq 1 100); do
    WINDOW=$(xdotool search --name "^Nimbra DuzAdar$" 2>/dev/null | head -1)
    [ -n "$WINDOW" ] && break
    sleep 0.1
  done
  [ -n "$WINDOW" ] || fail "no window titled Nimbra DuzAdar"
}

wait_exit() {   # wait_exit seconds -> sets EXIT_CODE, fails when still running
  for i in $(seq 1 $(( $1 * 10 ))); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end"
  wait "$APP_PID"
  EXIT_CODE=$?
  APP_PID=""
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$APP_PID/stat"; }

start_program run1.log
xprop -id "$WINDOW" WM_CLASS | grep -q '"Korvane", "Korvane"' || fail "window class is not Korvane: $(xprop -id "$WINDOW" WM_CLASS)"
xprop -id "$WINDOW" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "window has no 32x32 icon"
GEOMETRY=$(xwininfo -id "$WINDOW" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[ "$GEOMETRY" = "1024x768" ] || fail "window is $GEOMETRY, not the full 1024x768 screen"
sleep 2
read -r LIT SAMPLED <<< "$($PIXELS)"
[ "$LIT" = "0" ] || fail "the frames do not cover the screen: $LIT of $SAMPLED sampled pixels not black"
echo "frames drawn: all $SAMPLED sampled screen pixels black (were white)"
T0=$(cpu_ticks); S0=$(date +%s.%N)
sleep 10
T1=$(cpu_ticks); S1=$(date +%s.%N)
HZ=$(getconf CLK_TCK)
CPU=$(python3 -c "print(f'{100.0 * ($T1 - $T0) / $HZ / ($S1 - $S0):.1f}')")
echo "CPU use while drawing frames: $CPU % of one core (over $(python3 -c "print(f'{$S1 - $S0:.1f}')") s)"
[ "$T1" -gt "$T0" ] || fail "the program used no CPU: no frames"
grep -qx "<hr>InitSound:" run1.log || fail "start-up did not reach InitSound"
# No session bus here: one line says so and the show goes on.
[ "$(grep -c '^MediaControls' run1.log)" = 1 ] && grep -q '^MediaControls: no session bus' run1.log \
  || fail "without a session bus: $(grep '^MediaControls' run1.log)"
# The X key is read at the start of a frame: hold it down over a frame or two.
xdotool windowfocus --sync "$WINDOW"
xdotool keydown x; sleep 0.3; xdotool keyup x
wait_exit 5
[ "$EXIT_CODE" -eq 0 ] || fail "X key: exit code $EXIT_CODE"
grep -q "DestructorInit" run1.log && fail "X key ran the teardown"
check_password_absent run1.log
echo "X key: exit 0 at once, no teardown"

# A close request, from the window system or as a termination signal, ends
# the main loop normally, with teardown.
close_by_window_system() { python3 "$SCRIPT_DIR/close_window.py" "$WINDOW"; }
close_by_signal() { kill -TERM "$APP_PID"; }
for how in window_system signal; do
  start_program "close_$how.log"
  sleep 1
  "close_by_$how"
  wait_exit 5
  [ "$EXIT_CODE" -eq 0 ] || fail "close request ($how): exit code $EXIT_CODE"
  grep -qx "<hr>DestructorInit:" "close_$how.log" || fail "close request ($how): no teardown"
  [ -z "$(tail -n 1 "close_$how.log")" ] || fail "close request ($how): the log is not closed by an empty entry"
  check_password_absent "close_$how.log"
  echo "close request ($how): exit 0 after teardown"
done
echo "PASS"
