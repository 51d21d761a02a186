#!/usr/bin/env bash
# The player as a desktop sees it, end to end under Xvfb with a private
# session bus: the disk appears as the MPRIS player org.mpris.MediaPlayer2.nimbra,
# its Metadata's title is the title drawn (the program logs each title it puts
# on screen), Next over the bus changes both, PlaybackStatus follows Stop and
# Play, change signals go out, the Right key moves to the next title, and F11
# turns the full screen into a window of twice 640x480 and back; a close
# request ends it with its teardown.
# usage: media_end_to_end.sh path/to/nimbra path/to/nbtool [program options...]
# With NIMBRA_SCREENSHOTS set to a folder (and ImageMagick's import at hand),
# the player screen after the Right key and the window mode are saved there.
set -u
NIMBRA=$1
NBTOOL=$2
shift 2
SHOTS=${NIMBRA_SCREENSHOTS:-}
fail() {
  echo "FAIL: $*"
  [ -f "$WORK/run.log" ] && { echo "--- program log (tail)"; tail -n 20 "$WORK/run.log"; }
  exit 1
}
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$SCRIPT_DIR/../../scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
BUS_PID=""
MONITOR_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  [ -n "$MONITOR_PID" ] && kill "$MONITOR_PID" 2>/dev/null
  [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK" || exit 1

# The project's own demo disk, songs of a minute and more: no track ends by
# itself while the test runs.
"$NBTOOL" demo "$WORK" > demo.log 2>&1 || fail "nbtool demo: $(tail -n 3 demo.log)"
[ -s nb.dat ] || fail "no demo archive"

# --- A screen and a session bus of the test's own ---------------------------
export SDL_AUDIODRIVER=dummy
DISPLAY_NUM=""
for n in $(seq 141 190); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then DISPLAY_NUM=$n; break; fi
done
[ -n "$DISPLAY_NUM" ] || fail "no free display number"
Xvfb ":$DISPLAY_NUM" -noreset -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
for i in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] || fail "Xvfb did not start"
kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb on :$DISPLAY_NUM ended (display taken?)"
export DISPLAY=":$DISPLAY_NUM"
unset SDL_VIDEODRIVER SDL_RENDER_DRIVER WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$WORK"

dbus-daemon --session --nofork --print-address=3 3> bus.address 2> bus.log &
BUS_PID=$!
for i in $(seq 1 50); do [ -s bus.address ] && break; sleep 0.1; done
[ -s bus.address ] || fail "dbus-daemon gave no address"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 bus.address)

NAME=org.mpris.MediaPlayer2.nimbra
OBJECT=/org/mpris/MediaPlayer2
PLAYER=org.mpris.MediaPlayer2.Player
get_property() {   # interface property -> dbus-send's printed reply
  dbus-send --session --print-reply --reply-timeout=2000 --dest=$NAME $OBJECT \
    org.freedesktop.DBus.Properties.Get "string:$1" "string:$2"
}
call() { dbus-send --session --print-reply --reply-timeout=2000 --dest=$NAME $OBJECT "$PLAYER.$1" > /dev/null; }
string_of() { sed -n 's/^ *variant *string "\(.*\)"$/\1/p'; }
metadata_title() {
  get_property $PLAYER Metadata | awk '/string "xesam:title"/{getline; print; exit}' \
    | sed -n 's/^ *variant *string "\(.*\)"$/\1/p'
}
status() { get_property $PLAYER PlaybackStatus | string_of; }
drawn_title() { sed -n 's/^Player::Title(\(.*\))$/\1/p' run.log | tail -n 1; }
titles_drawn() { grep -c '^Player::Title(' run.log; }
wait_for() {   # seconds command... : true once the command succeeds
  local until=$(( $(date +%s) + $1 )); shift
  while [ "$(date +%s)" -le "$until" ]; do "$@" && return 0; sleep 0.2; done
  return 1
}
title_is() { [ "$(metadata_title)" = "$1" ] && [ "$(drawn_title)" = "$1" ]; }
status_is() { [ "$(status)" = "$1" ]; }
hold_key() { xdotool keydown "$1"; sleep 0.3; xdotool keyup "$1"; }
window_size() { xwininfo -id "$WINDOW" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
size_is() { [ "$(window_size)" = "$1" ]; }
shot() { [ -n "$SHOTS" ] && command -v import > /dev/null && import -window root "$SHOTS/$1.png"; }

# A white screen behind the window, so that the window's edges show.
python3 "$SCRIPT_DIR/screen_pixels.py" --paint-root > /dev/null

# Watch the change signals from the start.
dbus-monitor --session "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'" \
  > signals.log 2>&1 &
MONITOR_PID=$!

"$NIMBRA" "$@" 2> run.log &
APP_PID=$!
# The launcher strip comes first: Enter (Run, its default button) starts the show.
LAUNCHER=""
for i in $(seq 1 100); do
  LAUNCHER=$(xdotool search --name "^Nimbra DuzAdar launcher$" 2>/dev/null | head -1)
  [ -n "$LAUNCHER" ] && break
  sleep 0.1
done
[ -n "$LAUNCHER" ] || fail "no launcher window"
sleep 0.5
xdotool windowfocus --sync "$LAUNCHER"
hold_key Return
WINDOW=""
for i in $(seq 1 100); do
  WINDOW=$(xdotool search --name "^Nimbra DuzAdar$" 2>/dev/null | head -1)
  [ -n "$WINDOW" ] && break
  sleep 0.1
done
[ -n "$WINDOW" ] || fail "no window titled Nimbra DuzAdar"

# --- On the bus -----------------------------------------------------------
has_name() { dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames | grep -q "\"$NAME\""; }
wait_for 10 has_name || fail "$NAME did not appear on the session bus"
[ "$(get_property org.mpris.MediaPlayer2 Identity | string_of)" = "Nimbra DuzAdar" ] || fail "Identity"
[ "$(get_property org.mpris.MediaPlayer2 DesktopEntry | string_of)" = "nimbra" ] || fail "DesktopEntry"
get_property $PLAYER Metadata | grep -A1 '"xesam:album"' | grep -q 'string "Nimbra DuzAdar"' || fail "album"
get_property $PLAYER Metadata | grep -A1 '"mpris:length"' | grep -q 'int64 [1-9][0-9]\{6,\}' || fail "no length"
echo "bus: $NAME is there, Identity and DesktopEntry as published"

# --- The player phase begins after the 30-second intro ------------------------
title_drawn() { [ -n "$(drawn_title)" ]; }
wait_for 45 title_drawn || fail "no title drawn within 45 s"
FIRST=$(drawn_title)
[ "$FIRST" = "'Lantern Rain'  by Orrin" ] || fail "first title drawn: $FIRST"
wait_for 3 title_is "$FIRST" || fail "Metadata title '$(metadata_title)' is not the drawn '$FIRST'"
wait_for 3 status_is Playing || fail "PlaybackStatus $(status) at the start"
echo "player: title drawn and Metadata title agree: $FIRST"

call Next
wait_for 3 title_is "'Tick...tock...'  by Orrin" || fail "Next: Metadata '$(metadata_title)', drawn '$(drawn_title)'"
echo "Next over the bus: both now $(drawn_title)"

call Stop
wait_for 3 status_is Paused || fail "Stop: PlaybackStatus $(status)"
call Play
wait_for 3 status_is Playing || fail "Play: PlaybackStatus $(status)"
call PlayPause
wait_for 3 status_is Paused || fail "PlayPause while playing: PlaybackStatus $(status)"
call PlayPause
wait_for 3 status_is Playing || fail "PlayPause while paused: PlaybackStatus $(status)"
echo "PlaybackStatus follows Stop, Play and PlayPause"

xdotool windowfocus --sync "$WINDOW"
hold_key Right
wait_for 3 title_is "'Open Horizon'  by Orrin" || fail "Right key: Metadata '$(metadata_title)', drawn '$(drawn_title)'"
shot player-after-right-key
echo "Right key: both now $(drawn_title)"
[ "$(titles_drawn)" -eq 3 ] || fail "expected three titles drawn, the log has $(titles_drawn)"

grep -q '"Metadata"' signals.log || fail "no PropertiesChanged signal for Metadata"
grep -q '"PlaybackStatus"' signals.log || fail "no PropertiesChanged signal for PlaybackStatus"
echo "change signals: $(grep -c 'member=PropertiesChanged' signals.log) PropertiesChanged seen"

# --- Window and full screen -----------------------------------------------
size_is 1920x1080 || fail "full screen is $(window_size)"
hold_key F11
wait_for 3 size_is 1280x960 || fail "F11: window is $(window_size), not 1280x960"
sleep 0.5
shot window-mode
# Made wide by hand, the window keeps the picture's shape between bars.
xdotool windowsize "$WINDOW" 1600 900
wait_for 3 size_is 1600x900 || fail "the window did not take 1600x900: $(window_size)"
sleep 0.5
shot window-mode-wide
hold_key F11
wait_for 3 size_is 1920x1080 || fail "F11 again: window is $(window_size), not the full screen"
xdotool keydown alt+Return; sleep 0.3; xdotool keyup alt+Return
wait_for 3 size_is 1280x960 || fail "Alt+Enter: window is $(window_size), not 1280x960"
echo "F11 and Alt+Enter: 1920x1080 -> 1280x960 (resized to 1600x900) -> 1920x1080 -> 1280x960"

# A close request ends the run with the teardown, the bus connection with it.
kill -TERM "$APP_PID"
for i in $(seq 1 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "a close request did not end the program"
wait "$APP_PID"
rc=$?
APP_PID=""
[ $rc -eq 0 ] || fail "close request: exit code $rc"
grep -qx "<hr>DestructorInit:" run.log || fail "close request: no teardown"
echo "PASS"
