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
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
source "$SCRIPT_DIR/e2e_lib.sh"
e2e_begin
BUS_PID=""
MONITOR_PID=""
# The bus and its monitor go with the rest.
trap '[ -n "$MONITOR_PID" ] && kill "$MONITOR_PID" 2>/dev/null; [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null; e2e_cleanup' EXIT

# The project's own demo disk, songs of a minute and more: no track ends by
# itself while the test runs.
"$NBTOOL" demo "$WORK" > demo.log 2>&1 || fail "nbtool demo: $(tail -n 3 demo.log)"
[ -s nb.dat ] || fail "no demo archive"

# --- A screen and a session bus of the test's own ---------------------------
e2e_start_xvfb "$WORK" 1920x1080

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
title_is() { [ "$(metadata_title)" = "$1" ] && [ "$(drawn_title)" = "$1" ]; }
status_is() { [ "$(status)" = "$1" ]; }
window_size() { e2e_window_size "$WINDOW"; }
size_is() { [ "$(window_size)" = "$1" ]; }
shot() { [ -n "$SHOTS" ] && command -v import > /dev/null && import -window root "$SHOTS/$1.png"; }

# A white screen behind the window, so that the window's edges show.
$PIXELS --paint-root > /dev/null

# Watch the change signals from the start.
dbus-monitor --session "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'" \
  > signals.log 2>&1 &
MONITOR_PID=$!

# The launcher strip comes first: Enter (Run, its default button) starts the show.
e2e_start_show run.log "$NIMBRA" "$@"

# --- On the bus -----------------------------------------------------------
has_name() { dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames | grep -q "\"$NAME\""; }
e2e_wait_for 10 has_name || fail "$NAME did not appear on the session bus"
[ "$(get_property org.mpris.MediaPlayer2 Identity | string_of)" = "Nimbra DuzAdar" ] || fail "Identity"
[ "$(get_property org.mpris.MediaPlayer2 DesktopEntry | string_of)" = "nimbra" ] || fail "DesktopEntry"
get_property $PLAYER Metadata | grep -A1 '"xesam:album"' | grep -q 'string "Nimbra DuzAdar"' || fail "album"
get_property $PLAYER Metadata | grep -A1 '"mpris:length"' | grep -q 'int64 [1-9][0-9]\{6,\}' || fail "no length"
echo "bus: $NAME is there, Identity and DesktopEntry as published"

# --- The player phase begins after the 30-second intro ------------------------
title_drawn() { [ -n "$(drawn_title)" ]; }
e2e_wait_for 45 title_drawn || fail "no title drawn within 45 s"
FIRST=$(drawn_title)
[ "$FIRST" = "'Lantern Rain'  by Orrin" ] || fail "first title drawn: $FIRST"
e2e_wait_for 3 title_is "$FIRST" || fail "Metadata title '$(metadata_title)' is not the drawn '$FIRST'"
e2e_wait_for 3 status_is Playing || fail "PlaybackStatus $(status) at the start"
echo "player: title drawn and Metadata title agree: $FIRST"

call Next
e2e_wait_for 3 title_is "'Tick...tock...'  by Orrin" || fail "Next: Metadata '$(metadata_title)', drawn '$(drawn_title)'"
echo "Next over the bus: both now $(drawn_title)"

call Stop
e2e_wait_for 3 status_is Paused || fail "Stop: PlaybackStatus $(status)"
call Play
e2e_wait_for 3 status_is Playing || fail "Play: PlaybackStatus $(status)"
call PlayPause
e2e_wait_for 3 status_is Paused || fail "PlayPause while playing: PlaybackStatus $(status)"
call PlayPause
e2e_wait_for 3 status_is Playing || fail "PlayPause while paused: PlaybackStatus $(status)"
echo "PlaybackStatus follows Stop, Play and PlayPause"

e2e_key Right
e2e_wait_for 3 title_is "'Open Horizon'  by Orrin" || fail "Right key: Metadata '$(metadata_title)', drawn '$(drawn_title)'"
shot player-after-right-key
echo "Right key: both now $(drawn_title)"
[ "$(titles_drawn)" -eq 3 ] || fail "expected three titles drawn, the log has $(titles_drawn)"

grep -q '"Metadata"' signals.log || fail "no PropertiesChanged signal for Metadata"
grep -q '"PlaybackStatus"' signals.log || fail "no PropertiesChanged signal for PlaybackStatus"
echo "change signals: $(grep -c 'member=PropertiesChanged' signals.log) PropertiesChanged seen"

# --- Window and full screen -----------------------------------------------
size_is 1920x1080 || fail "full screen is $(window_size)"
e2e_hold F11
e2e_wait_for 3 size_is 1280x960 || fail "F11: window is $(window_size), not 1280x960"
sleep 0.5
shot window-mode
# Made wide by hand, the window keeps the picture's shape between bars.
xdotool windowsize "$WINDOW" 1600 900
e2e_wait_for 3 size_is 1600x900 || fail "the window did not take 1600x900: $(window_size)"
sleep 0.5
shot window-mode-wide
e2e_hold F11
e2e_wait_for 3 size_is 1920x1080 || fail "F11 again: window is $(window_size), not the full screen"
e2e_hold alt+Return
e2e_wait_for 3 size_is 1280x960 || fail "Alt+Enter: window is $(window_size), not 1280x960"
echo "F11 and Alt+Enter: 1920x1080 -> 1280x960 (resized to 1600x900) -> 1920x1080 -> 1280x960"

# A close request ends the run with the teardown, the bus connection with it.
kill -TERM "$E2E_APP_PID"
e2e_wait_exit 5
[ "$EXIT_CODE" -eq 0 ] || fail "close request: exit code $EXIT_CODE"
grep -qx "<hr>DestructorInit:" run.log || fail "close request: no teardown"
echo "PASS"
