#!/usr/bin/env bash
# The program's command line end to end: --help, --version and errors in the
# options (exit 2, nothing started); where nb.dat is looked up without
# --archive, place by place in its order; --window; a machine whose sound
# output cannot be opened, with and without --no-sound; the one line for an
# archive that cannot be read (not found, empty, a folder, cut short, and,
# given nbtool to pack it, a wrong password).
# usage: command_line_end_to_end.sh path/to/nimbra version fixtures-modules-dir [path/to/nbtool]
set -u
NIMBRA=$(realpath "$1")
VERSION=$2
MODULES=$(realpath "$3")
NBTOOL=${4:+$(realpath "$4")}
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
source "$SCRIPT_DIR/e2e_lib.sh"

e2e_begin

# --- Options that end before start-up -----------------------------------------
"$NIMBRA" --help > help.out 2> help.err; rc=$?
[ $rc -eq 0 ] || fail "--help: exit code $rc"
grep -q "^usage: nimbra \[--archive PATH\] \[--window\] \[--no-launcher\] \[--no-sound\] \[--help\] \[--version\]" help.out \
  || fail "--help gives no usage line"
grep -q -- "--no-sound" help.out && grep -q "XDG_DATA_DIRS" help.out || fail "--help does not explain --no-sound and the lookup"
[ -s help.err ] && fail "--help wrote to standard error: $(cat help.err)"
OUT=$("$NIMBRA" --version); rc=$?
[ $rc -eq 0 ] && [ "$OUT" = "nimbra $VERSION" ] || fail "--version: exit $rc, '$OUT'"
for bad in "--bogus" "--archive" "--archive=" "stray-argument" "--window=1"; do
  "$NIMBRA" $bad > bad.out 2> bad.err; rc=$?
  [ $rc -eq 2 ] || fail "'$bad': exit code $rc, not 2"
  grep -q "^nimbra: " bad.err && grep -q -- "--help" bad.err || fail "'$bad': no usage message: $(cat bad.err)"
  grep -q "PreInit:" bad.err && fail "'$bad': start-up ran"
  [ -s bad.out ] && fail "'$bad': wrote to standard output"
done
echo "--help, --version: exit 0; bad options: exit 2 with a message, nothing started"

# --- Archives ------------------------------------------------------------------
# make_archive FILE TRACK: a stored RAR 2.x archive with a white control panel
# and one song, as the member of track TRACK (so that the log tells which
# archive was read). The intro logos are black.
make_archive() {
  mkdir -p "$(dirname "$1")"
  e2e_python - "$1" "$2" "$MODULES/gd-giirm.s3m" <<'PY'
import sys
from e2e_files import png, stored_archive
out, track, module = sys.argv[1], int(sys.argv[2]), sys.argv[3]
tracks = ['lantern.mo3', 'ticktock.mo3', 'horizon.mo3', 'drifted.mo3', 'dunes.mo3', 'harbour.mo3']
open(out, 'wb').write(stored_archive([
    ('kvx_logo.kvx', png((0, 0, 0))),
    ('nb_logo.kvx', png((0, 0, 0))),
    ('panel.kvx', png((255, 255, 255), 640, 480)),
    (tracks[track], open(module, 'rb').read()),
]))
PY
  [ -s "$1" ] || fail "could not write $1"
}

# --- Under Xvfb ----------------------------------------------------------------
# A screen larger than twice the picture, so that --window has room.
e2e_start_xvfb "$WORK" 1600x1200
unset XDG_DATA_HOME XDG_DATA_DIRS
# No sound device on this machine: a driver name that cannot open.
export SDL_AUDIODRIVER=no-such-driver

# run_until_bank LOG PROGRAM ARGS...: starts the program, waits until all
# twelve songs have been tried, then asks it to close.
run_until_bank() {
  local log=$1
  e2e_launch "$@"
  e2e_wait_for 20 grep -q "^InitSound::Music(11 " "$log" || fail "$log: the song bank was not loaded: $(tail -3 "$log")"
  kill -TERM "$E2E_APP_PID"
  e2e_wait_exit 10
  [ "$EXIT_CODE" -eq 0 ] || fail "$log: exit code $EXIT_CODE"
}
loaded_track() { sed -n 's/^InitSound::Music(\([0-9]*\) .*): loaded$/\1/p' "$1" | tr '\n' ' ' | sed 's/ $//'; }

# --archive names the archive outright.
make_archive given/any-name.dat 5
run_until_bank given.log "$NIMBRA" --no-launcher --no-sound --archive given/any-name.dat
[ "$(loaded_track given.log)" = "5" ] || fail "--archive: loaded '$(loaded_track given.log)'"

# The lookup, place by place: every place holds an archive whose song tells
# it apart; the first place is taken, then removed to reveal the next.
mkdir -p prefix/bin cwd
cp "$NIMBRA" prefix/bin/nimbra   # a copy, so that "beside the program" is a folder of the test's
make_archive cwd/nb.dat 0
make_archive prefix/bin/nb.dat 1
make_archive xdg-home/nimbra/nb.dat 2
make_archive xdg-dir1/nimbra/nb.dat 3
make_archive xdg-dir2/nimbra/nb.dat 4
make_archive prefix/share/nimbra/nb.dat 5
export XDG_DATA_HOME="$WORK/xdg-home" XDG_DATA_DIRS="$WORK/xdg-dir1:$WORK/xdg-dir2"
cd cwd || exit 1
for place in cwd/nb.dat prefix/bin/nb.dat xdg-home/nimbra/nb.dat xdg-dir1/nimbra/nb.dat xdg-dir2/nimbra/nb.dat \
             prefix/share/nimbra/nb.dat none; do
  run_until_bank "../lookup-${place//\//_}.log" ../prefix/bin/nimbra --no-launcher --no-sound
  got=$(loaded_track "../lookup-${place//\//_}.log")
  case $place in
    cwd/*) want=0 ;; prefix/bin/*) want=1 ;; xdg-home/*) want=2 ;; xdg-dir1/*) want=3 ;; xdg-dir2/*) want=4 ;;
    prefix/share/*) want=5 ;; none) want="" ;;
  esac
  [ "$got" = "$want" ] || fail "lookup with $place first: loaded song '$got', wanted '$want'"
  echo "lookup: $place is taken (song '$got')"
  [ "$place" = none ] || rm "../$place"
done
cd "$WORK" || exit 1
unset XDG_DATA_HOME XDG_DATA_DIRS

# --- Unreadable archives ----------------------------------------------------------
# One line says which case it is, in the log and on standard error; the
# lines of every failed load stay.
# unreadable NAME EXPECTED-LINE ARGS...: the run's standard error holds the
# line once as "nimbra: ..." and once in the log.
unreadable() {
  local name=$1 line=$2; shift 2
  run_until_bank "unreadable-$name.log" "$NIMBRA" --no-launcher --no-sound "$@"
  [ "$(grep -cxF "nimbra: $line" "unreadable-$name.log")" = 1 ] \
    || fail "$name: not the line 'nimbra: $line' once: $(grep -i archive "unreadable-$name.log")"
  [ "$(grep -cxF "Archive::Unreadable($line)" "unreadable-$name.log")" = 1 ] || fail "$name: no log line"
  grep -qx "Panel::SetTextureMem(credits.kvx)" "unreadable-$name.log" && [ "$(grep -c "^InitSound::Music(" "unreadable-$name.log")" = 12 ] \
    || fail "$name: the loads' own lines are missing"
  echo "unreadable archive, $name: nimbra: $line"
}
unreadable "--archive at nothing" "the archive 'nothing/nb.dat' was not found" --archive nothing/nb.dat
: > empty.dat
unreadable "empty file" "the archive 'empty.dat' is not an archive of this kind (RAR 2.x): it is empty" --archive empty.dat
mkdir -p folder/nb.dat
(cd folder && unreadable "folder named nb.dat" \
  "the archive 'nb.dat' is not an archive of this kind (RAR 2.x): it is a folder") || exit 1
make_archive whole.dat 0
SIZE=$(stat -c %s whole.dat)
head -c $(( SIZE - 1000 )) whole.dat > cut.dat
unreadable "truncated" \
  "the archive 'cut.dat' is damaged at byte $(( SIZE - 1000 )): the file ends there, inside the block at byte $(( SIZE - $(stat -c %s "$MODULES/gd-giirm.s3m") - 43 )), which runs to byte $SIZE" \
  --archive cut.dat
if [ -n "$NBTOOL" ]; then
  e2e_python - <<'PY'
from e2e_files import png
open('panel.kvx', 'wb').write(png((255, 255, 255), 640, 480))
PY
  cp "$MODULES/gd-giirm.s3m" lantern.mo3
  "$NBTOOL" pack wrong.dat panel.kvx lantern.mo3 -p "not the disk's password" > /dev/null || fail "nbtool pack failed"
  unreadable "wrong password" \
    "no encrypted member of the archive 'wrong.dat' passed its check (2 tried): most likely a wrong password" \
    --archive wrong.dat
fi

# Without --no-sound the start-up ends as it always did (teardown, exit 0),
# with one plain line for the user.
make_archive nb.dat 0
e2e_launch nosound.log "$NIMBRA" --no-launcher
e2e_wait_exit 20
[ "$EXIT_CODE" -eq 0 ] || fail "failed sound output: exit code $EXIT_CODE"
grep -qx "FAILED!" nosound.log || fail "failed sound output: the log has no FAILED!"
grep -qx "<hr>DestructorInit:" nosound.log || fail "failed sound output: no teardown"
[ "$(grep -c -- "--no-sound" nosound.log)" = 1 ] || fail "failed sound output: not one line naming --no-sound"
echo "no sound device: exit 0 after teardown; told: $(grep -- --no-sound nosound.log)"

# --no-sound on the same machine: the show runs through the intro to the
# player screen, whose white panel then fills the screen.
e2e_launch silent.log "$NIMBRA" --no-launcher --no-sound
e2e_wait_window "^Nimbra DuzAdar$"
# The window is made before it takes its size: on a busy machine the check
# waits for the size rather than reading it once.
size_is() { [ "$(e2e_window_size "$1")" = "$2" ]; }
e2e_wait_for 20 size_is "$WINDOW" 1600x1200
GEOMETRY=$(e2e_window_size "$WINDOW")
[ "$GEOMETRY" = "1600x1200" ] || fail "full screen window is $GEOMETRY"
# The frames' pictures are waited for: a busy machine can take seconds over
# the loading before the first frame, and the intro lasts 30 seconds after it.
intro_black() { read -r LIT SAMPLED <<< "$($PIXELS)"; [ "$LIT" = 0 ]; }
player_lit() { read -r LIT SAMPLED <<< "$($PIXELS)"; [ "$LIT" -ge $(( SAMPLED * 9 / 10 )) ]; }
e2e_wait_for 30 intro_black || fail "--no-sound: the intro is not black ($LIT of $SAMPLED lit)"
sleep 25
kill -0 "$E2E_APP_PID" 2>/dev/null || fail "--no-sound: the program ended: $(tail -3 silent.log)"
e2e_wait_for 60 player_lit || fail "--no-sound: no player screen ($LIT of $SAMPLED lit)"
kill -0 "$E2E_APP_PID" 2>/dev/null || fail "--no-sound: the program ended: $(tail -3 silent.log)"
grep -q "FAILED!" silent.log && fail "--no-sound: the sound start-up failed"
grep -q "MainLoop::Play:default" silent.log && fail "--no-sound: the first song did not start"
grep -qx "InitSound::Music(0 lantern.mo3): loaded" silent.log || fail "--no-sound: the song was not loaded"
kill -TERM "$E2E_APP_PID"
e2e_wait_exit 10
[ "$EXIT_CODE" -eq 0 ] || fail "--no-sound: exit code $EXIT_CODE"
echo "--no-sound with no sound device: intro black, player screen after the intro ($LIT of $SAMPLED lit), exit 0"

# --window: a window of twice the picture, on a screen large enough for it.
e2e_launch window.log "$NIMBRA" --no-launcher --no-sound --window
e2e_wait_window "^Nimbra DuzAdar$"
e2e_wait_for 20 size_is "$WINDOW" 1280x960
GEOMETRY=$(e2e_window_size "$WINDOW")
[ "$GEOMETRY" = "1280x960" ] || fail "--window: the window is $GEOMETRY, not 1280x960"
kill -TERM "$E2E_APP_PID"
e2e_wait_exit 10
echo "--window: a 1280x960 window"
echo "PASS"
