#!/usr/bin/env bash
# The player as a desktop sees it, end to end under Xvfb with a private
# session bus: the disk appears as the MPRIS player org.mpris.MediaPlayer2.nimbra,
# its Metadata's title and artist are those of the title drawn (the program
# logs each title it puts on screen), Next over the bus changes both,
# PlaybackStatus follows Stop and Play, change signals go out, the Right key
# moves to the next title; playerctl (a real client) reads title and artist,
# seeks 10 s ahead and sets the volume to 0.5, which the Up key then steps
# from, and finds in mpris:artUrl a file:// URL (its path percent-encoded)
# of a readable 512x512 PNG in the cache folder the test gave
# (XDG_CACHE_HOME, a path with a space); F11 turns the full screen into a window of twice 640x480 and back;
# Raise brings the window above another one; a close request ends it with its
# teardown.
# The screen saver, with a stand-in org.freedesktop.ScreenSaver on the same bus
# (fake_screensaver, which SDL's X11 layer asks): not held while the launcher
# is up, held with the reason "Playing music" once the show's music plays,
# let go on Stop and held again on Play.
# usage: media_end_to_end.sh path/to/nimbra path/to/nbtool path/to/fake_screensaver [program options...]
# With NIMBRA_SCREENSHOTS set to a folder (and ImageMagick's import at hand),
# the player screen after the Right key and the window mode are saved there.
set -u
NIMBRA=$1
NBTOOL=$2
FAKE_SCREENSAVER=$3
shift 3
SHOTS=${NIMBRA_SCREENSHOTS:-}
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
source "$SCRIPT_DIR/e2e_lib.sh"
e2e_begin
BUS_PID=""
MONITOR_PID=""
SAVER_PID=""
# The bus, its monitor and the screen saver's stand-in go with the rest.
trap '[ -n "$MONITOR_PID" ] && kill "$MONITOR_PID" 2>/dev/null; [ -n "$SAVER_PID" ] && kill "$SAVER_PID" 2>/dev/null; [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null; e2e_cleanup' EXIT

# The project's own demo disk, songs of a minute and more: no track ends by
# itself while the test runs.
"$NBTOOL" demo "$WORK" > demo.log 2>&1 || fail "nbtool demo: $(tail -n 3 demo.log)"
[ -s nb.dat ] || fail "no demo archive"

# The artwork's cache folder, with a space to be percent-encoded.
export XDG_CACHE_HOME="$WORK/cache home"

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
# The artists, one a line.
metadata_artist() {
  get_property $PLAYER Metadata | awk '/string "xesam:artist"/{on=1; next} on && /\]/{exit} on' \
    | sed -n 's/^ *string "\(.*\)"$/\1/p'
}
status() { get_property $PLAYER PlaybackStatus | string_of; }
drawn_title() { sed -n 's/^Player::Title(\(.*\))$/\1/p' run.log | tail -n 1; }
titles_drawn() { grep -c '^Player::Title(' run.log; }
# title_is DRAWN: the screen shows DRAWN ("'SONG'  by ARTIST") and Metadata
# has SONG as its title and ARTIST as its one artist.
title_is() {
  local song artist
  song=$(printf '%s' "$1" | sed -n "s/^'\(.*\)'  by .*\$/\1/p")
  artist=$(printf '%s' "$1" | sed -n "s/^'.*'  by \(.*\)\$/\1/p")
  [ -n "$song" ] && [ "$(metadata_title)" = "$song" ] && [ "$(metadata_artist)" = "$artist" ] \
    && [ "$(drawn_title)" = "$1" ]
}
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

# The desktop's screen saver, played by a stand-in that writes down each call.
"$FAKE_SCREENSAVER" > saver.log 2> saver.err &
SAVER_PID=$!
saver_ready() { grep -qx ready saver.log; }
e2e_wait_for 10 saver_ready || fail "fake_screensaver did not start: $(cat saver.err)"
inhibits() { grep -c '^Inhibit ' saver.log; }
uninhibits() { grep -c '^UnInhibit ' saver.log; }

# The launcher strip comes first: Enter (Run, its default button) starts the show.
e2e_launch run.log "$NIMBRA" "$@"
e2e_wait_window "^Nimbra DuzAdar launcher$"
e2e_wait_for 30 e2e_viewable "$WINDOW" || fail "the launcher strip was never shown"
sleep 1
[ "$(inhibits)" -eq 0 ] || fail "the screen saver is held while the launcher is up: $(cat saver.log)"
e2e_pass_launcher
e2e_wait_window "^Nimbra DuzAdar$"
held_once() { [ "$(inhibits)" -eq 1 ]; }
e2e_wait_for 10 held_once || fail "the screen saver was not held once the show's music played: $(cat saver.log)"
grep -q '^Inhibit 1 .* reason=Playing music$' saver.log || fail "the screen saver's hold: $(cat saver.log)"
echo "screen saver: not held at the launcher, then $(grep '^Inhibit' saver.log)"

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
e2e_wait_for 3 title_is "$FIRST" || fail "Metadata title '$(metadata_title)' by '$(metadata_artist)' is not the drawn '$FIRST'"
e2e_wait_for 3 status_is Playing || fail "PlaybackStatus $(status) at the start"
echo "player: title drawn and Metadata title and artist agree: $FIRST"

# --- playerctl, a real client ---------------------------------------------------
pc() { timeout 5 playerctl --player=nimbra "$@"; }
[ "$(pc metadata xesam:title)" = "Lantern Rain" ] || fail "playerctl title: '$(pc metadata xesam:title)'"
[ "$(pc metadata xesam:artist)" = "Orrin" ] || fail "playerctl artist: '$(pc metadata xesam:artist)'"
[ "$(pc metadata --format '{{artist}} - {{title}}')" = "Orrin - Lantern Rain" ] || fail "playerctl format"
# Seek 10 s ahead: the position moves by 10 s and a little time.
BEFORE=$(pc position) || fail "playerctl position"
pc position 10+ || fail "playerctl position 10+"
sleep 0.5
AFTER=$(pc position)
MOVED=$(awk -v a="$BEFORE" -v b="$AFTER" 'BEGIN { printf "%.2f", b - a }')
awk -v m="$MOVED" 'BEGIN { exit !(m >= 9.9 && m <= 11.5) }' || fail "seek 10 s: the position moved $MOVED s ($BEFORE -> $AFTER)"
echo "playerctl: $(pc metadata --format '{{artist}} - {{title}}'), seek +10 s moved $BEFORE -> $AFTER"
# The artwork: a file:// URL of a PNG in the cache folder, decoded whole
# (every row of the image data there) at 512x512.
ART=$(pc metadata mpris:artUrl) || fail "playerctl: no mpris:artUrl"
[ "$ART" = "file://$(printf '%s' "$XDG_CACHE_HOME" | sed 's/ /%20/g')/nimbra/artwork.png" ] \
  || fail "mpris:artUrl is '$ART'"
python3 - "$ART" <<'PY' || fail "mpris:artUrl does not name a readable 512x512 PNG"
import struct, sys, urllib.parse, zlib
path = urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path)
data = open(path, 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'no PNG signature'
at, chunks = 8, {}
while at < len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    chunks.setdefault(kind, b'')
    chunks[kind] += data[at + 8:at + 8 + length]
    at += 12 + length
width, height, depth, colour = struct.unpack('>IIBB', chunks[b'IHDR'][:10])
channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
pixels = zlib.decompress(chunks[b'IDAT'])
assert (width, height, depth) == (512, 512, 8), (width, height, depth)
assert len(pixels) == height * (1 + width * channels), len(pixels)
print(f'artwork: {path}, {width}x{height}, {len(data)} bytes')
PY
# Volume 0.5 is the music volume 50: it reads back, and Up steps it to 60.
volume_is() { [ "$(pc volume)" = "$1" ]; }
volume_property_is() { get_property $PLAYER Volume | grep -q "double $1\$"; }
pc volume 0.5 || fail "playerctl volume 0.5"
e2e_wait_for 3 volume_is 0.500000 || fail "volume after 0.5: $(pc volume)"
e2e_wait_for 3 volume_property_is 0.5 || fail "Volume after 0.5: $(get_property $PLAYER Volume)"
READ_BACK=$(pc volume)
e2e_key Up
e2e_wait_for 3 volume_property_is 0.6 || fail "Up after volume 0.5: $(get_property $PLAYER Volume)"
echo "playerctl: volume 0.5 read back as $READ_BACK; the Up key made it $(pc volume)"

call Next
e2e_wait_for 3 title_is "'Tick...tock...'  by Orrin" || fail "Next: Metadata '$(metadata_title)', drawn '$(drawn_title)'"
echo "Next over the bus: both now $(drawn_title)"

call Stop
e2e_wait_for 3 status_is Paused || fail "Stop: PlaybackStatus $(status)"
released_once() { [ "$(uninhibits)" -eq 1 ]; }
e2e_wait_for 3 released_once || fail "Stop did not let the screen saver go: $(cat saver.log)"
call Play
e2e_wait_for 3 status_is Playing || fail "Play: PlaybackStatus $(status)"
held_twice() { [ "$(inhibits)" -eq 2 ]; }
e2e_wait_for 3 held_twice || fail "Play did not hold the screen saver again: $(cat saver.log)"
echo "screen saver: let go on Stop, held again on Play ($(uninhibits) release, $(inhibits) holds)"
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

# --- Raise ------------------------------------------------------------------------
# Another window over the disk's; Raise brings the disk's back on top.
# xwininfo lists the top-level windows topmost first.
xev -name nimbra-cover -geometry 1400x1000+0+0 > /dev/null 2>&1 &
COVER_PID=$!
OURS=$(printf '0x%x' "$WINDOW")
topmost_is() {
  xwininfo -root -children | awk -v ours="$OURS" '
    $1 == ours { print "ours"; exit }
    /"nimbra-cover"/ { print "cover"; exit }' | grep -qx "$1"
}
e2e_wait_for 3 topmost_is cover || fail "the covering window did not come above the disk's"
dbus-send --session --print-reply --reply-timeout=2000 --dest=$NAME $OBJECT org.mpris.MediaPlayer2.Raise > /dev/null \
  || fail "Raise"
e2e_wait_for 3 topmost_is ours || fail "Raise: the disk's window is still under the other"
kill "$COVER_PID" 2>/dev/null
echo "Raise: the disk's window is above the other again"

# A close request ends the run with the teardown, the bus connection with it.
kill -TERM "$E2E_APP_PID"
e2e_wait_exit 5
[ "$EXIT_CODE" -eq 0 ] || fail "close request: exit code $EXIT_CODE"
grep -qx "<hr>DestructorInit:" run.log || fail "close request: no teardown"
echo "PASS"
