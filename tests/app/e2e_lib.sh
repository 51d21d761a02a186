# Shared steps of the end-to-end runs of the real program under Xvfb.
# Source it, then call e2e_start_xvfb; the caller's EXIT trap should call
# e2e_cleanup. No sound card here: SDL's dummy output stands in.

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_XVFB_PID=""
E2E_APP_PID=""
PIXELS="python3 $E2E_LIB_DIR/screen_pixels.py"
# For sanitizer builds of the program (no effect otherwise).
export LSAN_OPTIONS="suppressions=$E2E_LIB_DIR/../../scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

fail() { echo "FAIL: $*"; exit 1; }

e2e_cleanup() {
  [ -n "$E2E_APP_PID" ] && kill "$E2E_APP_PID" 2>/dev/null
  [ -n "$E2E_XVFB_PID" ] && kill "$E2E_XVFB_PID" 2>/dev/null && wait "$E2E_XVFB_PID" 2>/dev/null
}

# e2e_start_xvfb WORKDIR: a private 1024x768 X server; sets DISPLAY. Runs
# side by side may reach for the same free number: only a server of our own
# that is still running counts.
e2e_start_xvfb() {
  local n i num=""
  for n in $(seq 141 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -noreset -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    E2E_XVFB_PID=$!
    for i in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$E2E_XVFB_PID" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then num=$n; break; fi
    E2E_XVFB_PID=""
  done
  [ -n "$num" ] || fail "Xvfb did not start"
  export DISPLAY=":$num"
  unset SDL_VIDEODRIVER SDL_RENDER_DRIVER WAYLAND_DISPLAY
  export SDL_AUDIODRIVER=dummy
  export XDG_RUNTIME_DIR="$1"
}

# e2e_pass_launcher: waits for the launcher strip and presses Enter (Run,
# its default button), so that the show starts.
e2e_pass_launcher() {
  e2e_wait_window "^Nimbra DuzAdar launcher$"
  sleep 0.5
  e2e_key Return
}

# e2e_wait_window TITLE-REGEX: sets WINDOW to the first window so named.
e2e_wait_window() {
  WINDOW=""
  local i
  for i in $(seq 1 100); do
    WINDOW=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$WINDOW" ] && return 0
    sleep 0.1
  done
  fail "no window named $1"
}

# e2e_wait_exit SECONDS: sets EXIT_CODE; fails when the program still runs.
e2e_wait_exit() {
  local i
  for i in $(seq 1 $(( $1 * 10 ))); do
    kill -0 "$E2E_APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$E2E_APP_PID" 2>/dev/null && fail "the program did not end within $1 s"
  wait "$E2E_APP_PID"
  EXIT_CODE=$?
  E2E_APP_PID=""
}

# Keys are read once a frame: hold each one longer than a frame.
e2e_key() {
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
  xdotool keydown "$1"; sleep 0.3; xdotool keyup "$1"
}

# e2e_click X Y: a short left click at screen pixel (X, Y).
e2e_click() {
  xdotool mousemove "$1" "$2"; sleep 0.2
  xdotool mousedown 1; sleep 0.1; xdotool mouseup 1
}

# e2e_near RRGGBB RRGGBB: the two colours differ by at most 12 per channel.
e2e_near() {
  python3 -c "
import sys
a, b = int('$1', 16), int('$2', 16)
sys.exit(0 if all(abs(((a >> s) & 255) - ((b >> s) & 255)) <= 12 for s in (0, 8, 16)) else 1)"
}
