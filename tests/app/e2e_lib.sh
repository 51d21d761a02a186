# Shared steps of the end-to-end runs of the real program under Xvfb.
# Source it, call e2e_begin for a work folder (its EXIT trap calls
# e2e_cleanup), then e2e_start_xvfb. No sound card here: SDL's dummy output
# stands in.

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_XVFB_PID=""
E2E_APP_PID=""
E2E_WORK=""
# A log whose tail a failure shows, when set.
E2E_LOG=""
PIXELS="python3 $E2E_LIB_DIR/screen_pixels.py"
# For sanitizer builds of the program (no effect otherwise).
export LSAN_OPTIONS="suppressions=$E2E_LIB_DIR/../../scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

fail() {
  echo "FAIL: $*"
  if [ -n "$E2E_LOG" ] && [ -f "$E2E_LOG" ]; then
    echo "--- program log (tail)"
    tail -n 40 "$E2E_LOG" | sed 's/^/  /'
  fi
  exit 1
}

# The program is killed outright: a run that failed half-way may sit in a
# modal box, and a survivor would keep the caller's output open.
# Every step runs even when the one before failed (callers may run with set -e).
e2e_cleanup() {
  [ -z "$E2E_APP_PID" ] || kill -9 "$E2E_APP_PID" 2>/dev/null || true
  [ -z "$E2E_XVFB_PID" ] || { kill "$E2E_XVFB_PID" 2>/dev/null && wait "$E2E_XVFB_PID" 2>/dev/null; } || true
  [ -z "$E2E_WORK" ] || rm -rf "$E2E_WORK"
}

# e2e_begin: a fresh work folder WORK, made the current one and removed on
# exit. The program's cache (its artwork) goes there too, never into the
# home folder of whoever runs the tests.
e2e_begin() {
  WORK=$(mktemp -d)
  E2E_WORK=$WORK
  trap e2e_cleanup EXIT
  cd "$WORK" || exit 1
  export XDG_CACHE_HOME="$WORK/cache"
}

# e2e_python ARGS...: python3 that can import the helpers beside this file.
e2e_python() { PYTHONPATH="$E2E_LIB_DIR${PYTHONPATH:+:$PYTHONPATH}" python3 "$@"; }

# e2e_show_archive: nb.dat in the current folder with every member the asset
# list names: test pictures of the listed sizes and the shared fixture
# modules as the twelve tracks (make_show_archive.py).
e2e_show_archive() {
  python3 "$E2E_LIB_DIR/make_show_archive.py" "$E2E_LIB_DIR/../../src/resources/assets.h" \
    "$E2E_LIB_DIR/../../../shared/fixtures/modules" nb.dat || fail "could not write the archive"
}

# e2e_screen X Y: where picture pixel (X, Y) lies on the default 1024x768
# screen, which the 640x480 picture fills: 1.6 screen pixels a picture pixel.
e2e_screen() { echo $(( $1 * 16 / 10 )) $(( $2 * 16 / 10 )); }

# e2e_start_xvfb WORKDIR [WIDTHxHEIGHT]: a private X server, 1024x768 unless
# told otherwise; sets DISPLAY. The server picks its own free display number
# and says which once it is ready (-displayfd): runs side by side cannot take
# the same one, as they could when each probed for a free number and then
# raced the other to its lock. -noreset: a screen painted white must outlast
# its painter. No session bus: a run that wants one starts its own.
e2e_start_xvfb() {
  local i num="" said="$1/xvfb-display"
  : >"$said"
  Xvfb -displayfd 3 -noreset -screen 0 "${2:-1024x768}x24" -nolisten tcp 3>"$said" >/dev/null 2>&1 &
  E2E_XVFB_PID=$!
  # A busy machine may take a while to start it; a server that died is not waited for.
  for i in $(seq 1 300); do
    # The number is whole once its line has ended.
    [ "$(wc -l <"$said")" -ge 1 ] && { num=$(tr -dc '0-9' <"$said"); break; }
    kill -0 "$E2E_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$num" ] || fail "Xvfb did not start"
  export DISPLAY=":$num"
  unset SDL_VIDEODRIVER SDL_RENDER_DRIVER WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  export SDL_AUDIODRIVER=dummy
  export XDG_RUNTIME_DIR="$1"
}

# e2e_launch LOG PROGRAM ARGS...: starts the program in the background, its
# standard error into LOG (also the log a failure shows).
e2e_launch() {
  E2E_LOG=$1
  "${@:2}" 2> "$E2E_LOG" &
  E2E_APP_PID=$!
}

# e2e_start_show LOG PROGRAM ARGS...: launches the program, passes the
# launcher strip and waits for the main window (WINDOW).
e2e_start_show() {
  e2e_launch "$@"
  e2e_pass_launcher
  e2e_wait_window "^Nimbra DuzAdar$"
}

# e2e_pass_launcher: waits for the launcher strip and presses Enter (Run,
# its default button), so that the show starts.
e2e_pass_launcher() {
  e2e_wait_window "^Nimbra DuzAdar launcher$"
  e2e_wait_for 30 e2e_viewable "$WINDOW" || fail "the launcher strip was never shown"
  sleep 0.5
  e2e_key Return
}

# e2e_viewable WINDOW: true once the window is mapped. The program's windows
# exist before they are shown (each draws its first picture first), and keys
# sent before the map go nowhere.
e2e_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }

# e2e_find_window TITLE-REGEX [SECONDS]: sets WINDOW to the first window so
# named within SECONDS (default 10); false when none came.
e2e_find_window() {
  WINDOW=""
  local i
  for i in $(seq 1 $(( ${2:-10} * 10 ))); do
    WINDOW=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$WINDOW" ] && return 0
    sleep 0.1
  done
  return 1
}

# e2e_wait_window TITLE-REGEX: as e2e_find_window, failing when none came.
e2e_wait_window() { e2e_find_window "$1" || fail "no window named $1"; }

# e2e_window_size WINDOW: prints WIDTHxHEIGHT.
e2e_window_size() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }

# e2e_wait_for SECONDS COMMAND...: true once the command succeeds, false
# when it has not within SECONDS.
e2e_wait_for() {
  local until=$(( SECONDS + $1 )); shift
  while [ "$SECONDS" -le "$until" ]; do "$@" && return 0; sleep 0.2; done
  return 1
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

# e2e_cpu_ticks: the program's CPU time so far, in clock ticks.
e2e_cpu_ticks() { awk '{print $14 + $15}' "/proc/$E2E_APP_PID/stat"; }

# Keys are read once a frame: e2e_hold holds a key longer than a frame, in
# whichever window has the focus; e2e_key focuses WINDOW first.
# The hold is timed inside one xdotool process: with a process of its own for
# the release, a busy machine could stretch the hold past the server's
# auto-repeat delay, and one press would become several.
e2e_hold() { xdotool keydown "$1" sleep 0.3 keyup "$1"; }
e2e_key() {
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
  e2e_hold "$1"
}

# e2e_click X Y: a left click at screen pixel (X, Y), the pointer settled
# and the button held over a few frames.
e2e_click() {
  xdotool mousemove --sync "$1" "$2"; sleep 0.3
  xdotool mousedown 1; sleep 0.3; xdotool mouseup 1
}

# e2e_near RRGGBB RRGGBB: the two colours differ by at most 12 per channel.
e2e_near() {
  python3 -c "
import sys
a, b = int('$1', 16), int('$2', 16)
sys.exit(0 if all(abs(((a >> s) & 255) - ((b >> s) & 255)) <= 12 for s in (0, 8, 16)) else 1)"
}
