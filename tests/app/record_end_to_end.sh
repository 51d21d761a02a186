#!/usr/bin/env bash
# nimbra --record end to end, without a display or a sound device: the files
# are read back with Debian's ffprobe and ffmpeg and held against the frames
# the live loop's frame function draws (record_reference) and the sound the
# disk's mixer renders (nbtool render).
#
#  - a lossless MKV of two long fixture songs: streams, frame count, chapters,
#    frames of the intro, the player (before and after the song change, and
#    with a caption and a slide) and the credits byte for byte, the first
#    20 s of sound against nbtool render, the outro's fade, the plain
#    progress lines;
#  - --scale 2: every pixel a 2x2 block of the reference's colour;
#  - an MP4 at the default scale: streams, boxes, tags, chapters, colour;
#  - the same options twice give the same bytes (MKV and MP4), the second MP4
#    made under a pseudo-terminal for the rewritten progress line;
#  - --no-sound: the songs advance, the picture is the reference's, the
#    sound all zeros;
#  - refusals and interruptions leave no file: an unknown extension, a
#    missing folder, SIGINT/SIGTERM/SIGHUP mid-way, a full disk (a 2 MiB
#    tmpfs in a private mount namespace).
# usage: record_end_to_end.sh path/to/nimbra path/to/nbtool path/to/record_reference fixtures-modules-dir
set -u
NIMBRA=$(realpath "$1")
NBTOOL=$(realpath "$2")
REFERENCE=$(realpath "$3")
MODULES=$(realpath "$4")
SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
ASSETS_H="$SCRIPT_DIR/../../src/resources/assets.h"
source "$SCRIPT_DIR/e2e_lib.sh"
CHECK="python3 $SCRIPT_DIR/record_checks.py"

e2e_begin
# Neither a display nor a sound device: a sound driver that cannot open, so
# that a recorder that reached for one would fail.
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER
export SDL_AUDIODRIVER=no-such-driver

# check WHAT COMMAND...: runs a check of record_checks.py; its line, or the
# failure with WHAT.
check() {
  local what=$1 out
  shift
  out=$($CHECK "$@") || fail "$what: ${out#FAIL: }"
  CHECKED=$out
}

# record FILE ARGS...: nimbra --record FILE ARGS..., its standard error in
# FILE.err; it must end with exit code 0, FILE there and no temporary file.
record() {
  local file=$1 rc
  shift
  E2E_LOG="$file.err"
  "$NIMBRA" --record "$file" "$@" 2> "$file.err" < /dev/null
  rc=$?
  [ $rc -eq 0 ] || fail "recording $file: exit code $rc"
  [ -s "$file" ] || fail "recording $file: no file"
  ! compgen -G "$file.partial-*" > /dev/null || fail "recording $file: a temporary file was left: $(ls "$file".partial-*)"
  E2E_LOG=""
}

# reference ARCHIVE SONGS DIR FRAME...: the reference frames in DIR, and
# REF_FRAMES, the number of frames to the outro's end.
reference() {
  mkdir -p "$3"
  "$REFERENCE" "$@" > "$3.log" 2>&1 || fail "record_reference $*: $(tail -3 "$3.log")"
  REF_FRAMES=$(cat "$3/frames")
}

# --- 1. The archives ------------------------------------------------------------
"$NBTOOL" demo quick --quick > demo.log 2>&1 || fail "nbtool demo --quick: $(tail -3 demo.log)"
QUICK=$WORK/quick/nb.dat
# The demo's fifteen pictures, track 0 "Goose in Israel" (51.84 s), track 1
# "area1-game" (84.48 s) and any fixture module for the ten others, under the
# member names of assets.h, stored, with the disk's own password.
mkdir long
mapfile -t TRACK_MEMBERS < <(grep -o '{"[a-z0-9_]*\.mo3"' "$ASSETS_H" | tr -d '{"')
[ "${#TRACK_MEMBERS[@]}" = 12 ] || fail "assets.h names ${#TRACK_MEMBERS[@]} tracks, not 12"
cp quick/*.kvx quick/*.png long/ || fail "the demo's pictures are missing"
[ "$(ls long | wc -l)" = 15 ] || fail "the demo has $(ls long | wc -l) pictures, not 15"
for i in "${!TRACK_MEMBERS[@]}"; do
  case $i in 0) module=gd-giirm.s3m ;; 1) module=area1-game2.mod ;; *) module=tecnoballz.mod ;; esac
  cp "$MODULES/$module" "long/${TRACK_MEMBERS[$i]}" || fail "no fixture $module"
done
(cd long && "$NBTOOL" pack ../long.dat * --method store --archive-password > ../pack.log 2>&1) \
  || fail "nbtool pack: $(tail -3 pack.log)"
ARCHIVE=$WORK/long.dat
for t in "0 51.84" "1 84.48"; do
  set -- $t
  "$NBTOOL" info "${TRACK_MEMBERS[$1]}" --archive "$ARCHIVE" --archive-password > info.txt 2>&1 \
    && grep -q "($2 s)" info.txt || fail "track $1 of the archive is not $2 s long: $(cat info.txt)"
done
mapfile -t TITLES < <($CHECK titles "$ASSETS_H" 0 1 2)
[ "${#TITLES[@]}" = 3 ] && [[ ${TITLES[0]} != FAIL* ]] || fail "the titles in assets.h: ${TITLES[*]}"
echo "1. archives: the quick demo's; long.dat with ${TRACK_MEMBERS[0]} = gd-giirm.s3m (51.84 s), ${TRACK_MEMBERS[1]} = area1-game2.mod (84.48 s), encrypted with the disk's password"

# --- 2. The lossless recording of two songs --------------------------------------
record long.mkv --songs 2 --scale 1 --archive "$ARCHIVE"
check "long MKV streams" streams long.mkv mkv 1
echo "2. long.mkv: $CHECKED"
check "long MKV chapters" chapters long.mkv whole Intro "${TITLES[0]}" "${TITLES[1]}" Credits
CHAPTERS=$CHECKED
echo "$CHAPTERS" | sed 's/^/   chapter /'
# The song change where the first song ends, and the credits once the third
# has begun: after both songs' lengths.
read -r SONG2_START CREDITS_START <<< "$(echo "$CHAPTERS" | awk 'NR == 3 {a = $1} NR == 4 {b = $1} END {print a, b}')"
python3 -c "import sys; sys.exit(0 if abs($SONG2_START - 51.84) <= 0.1 else 1)" \
  || fail "the second song's chapter begins at $SONG2_START s, not at 51.84 s where the first ends"
python3 -c "import sys; sys.exit(0 if 0 <= $CREDITS_START - (51.84 + 84.48) <= 0.2 else 1)" \
  || fail "the credits begin at $CREDITS_START s, not just after the third song begins (136.32 s)"
CHANGE=$(python3 -c "print(round($SONG2_START * 30))")
OUTRO=$(python3 -c "print(round($CREDITS_START * 30))")

# --- 3. Its frames against the reference's ------------------------------------------
# The intro; the player 2 s before and 3 s after the song change; the player
# at 134.3 s with a caption ("You can, also watch ...") over a slide (a
# large "E"); the credits 10 s in.
CAPTIONED=4030
[ "$CAPTIONED" -lt "$OUTRO" ] || fail "frame $CAPTIONED is not before the outro ($OUTRO)"
FRAMES="300 $(( CHANGE - 60 )) $(( CHANGE + 90 )) $CAPTIONED $(( OUTRO + 300 ))"
reference "$ARCHIVE" 2 ref-long $FRAMES
check "long MKV frame count" frames long.mkv "$REF_FRAMES"
echo "2. long.mkv: $CHECKED, as many as the reference's"
# The reference's title box, (352,108)-(634,138), changes with the song.
check "the title at the song change" differ ref-long/$(( CHANGE - 60 )).bgra ref-long/$(( CHANGE + 90 )).bgra 352 108 282 30
mkdir frames-long
check "reading long.mkv's frames" extract long.mkv frames-long $FRAMES
for f in $FRAMES; do
  check "long.mkv frame $f" same-frame frames-long/$f.bgr0 ref-long/$f.bgra 1
  echo "3. long.mkv frame $f: $CHECKED"
done

# --- 5. Its sound ----------------------------------------------------------------
ffmpeg -v error -nostdin -i long.mkv -map 0:a:0 -f s16le -c:a pcm_s16le long.s16 || fail "long.mkv's sound cannot be decoded"
"$NBTOOL" render "$MODULES/gd-giirm.s3m" -o lantern.wav --seconds 20 --rate 48000 --reverb > render.log 2>&1 \
  || fail "nbtool render: $(cat render.log)"
# Every sample of the file is the disk's mixer's, as the reference run mixed
# the same show a frame (1600 sample frames) at a time.
check "the whole sound against the mixer" same-mix long.s16 ref-long/sound.f32
echo "5. sound against the reference's mix: $CHECKED"
# The module rendered alone by nbtool: libopenmpt gives slightly different
# floats when it is read in pieces of other lengths (nbtool reads 4096
# sample frames at a time, the recording one video frame's 1600), which a
# few samples show as 1 in their lowest bit: that much is let through, and
# said.
check "the first 20 s of sound" same-sound long.s16 lantern.wav 20 1
echo "5. sound against nbtool render: $CHECKED"
check "the outro's fade" fades long.s16 "$CREDITS_START" "$REF_FRAMES"
echo "5. $CHECKED"

# --- 9. Progress without a terminal (the long recording's) -------------------------
check "progress lines" log-progress long.mkv.err long.mkv "$REF_FRAMES"
echo "9. without a terminal: $CHECKED"
rm -f long.mkv long.s16   # hundreds of megabytes

# --- 4. --scale 2 -------------------------------------------------------------------
reference "$QUICK" 1 ref-quick 300 901 1202
QUICK_FRAMES=$REF_FRAMES
record scale2.mkv --songs 1 --scale 2 --archive "$QUICK"
check "scale 2 streams" streams scale2.mkv mkv 2
check "scale 2 frame count" frames scale2.mkv "$QUICK_FRAMES"
mkdir frames-scale2
check "reading scale2.mkv's frames" extract scale2.mkv frames-scale2 300 901
for f in 300 901; do
  check "scale2.mkv frame $f" same-frame frames-scale2/$f.bgr0 ref-quick/$f.bgra 2
  echo "4. scale2.mkv frame $f: $CHECKED"
done
rm -f scale2.mkv

# --- 6. MP4 -------------------------------------------------------------------------
record quick.mp4 --songs 1 --archive "$QUICK"
check "MP4 streams" streams quick.mp4 mp4 2
echo "6. quick.mp4: $CHECKED"
check "MP4 boxes" boxes quick.mp4
echo "6. quick.mp4 top-level boxes: $CHECKED"
check "MP4 tags" tags quick.mp4 "title=Nimbra DuzAdar" "artist=Korvane"
echo "6. quick.mp4 tags: $CHECKED"
check "MP4 frame count" frames quick.mp4 "$QUICK_FRAMES"
echo "6. quick.mp4: $CHECKED"
# The chapters whole, from the MP4's chapter track: an index written with a
# placeholder once left a one-frame "Intro" there.
# Its one song ends under the intro (the quick songs last a few seconds), and
# the second, begun with the player, brings the credits in: no song chapter.
check "MP4 chapters" chapters quick.mp4 whole Intro Credits
echo "6. quick.mp4 chapters: $(echo $CHECKED)"
check "MP4 colour" flat-colour quick.mp4 1202 ref-quick/1202.bgra 2 6
echo "6. quick.mp4 colour: $CHECKED"

# --- 7 and 9. The same options twice: the same bytes ---------------------------------
record same1.mkv --songs 1 --scale 1 --archive "$QUICK"
record same2.mkv --songs 1 --scale 1 --archive "$QUICK"
cmp -s same1.mkv same2.mkv || fail "two MKV recordings with the same options differ: $(cmp same1.mkv same2.mkv)"
echo "7. two MKV recordings with the same options: the same $(stat -c %s same1.mkv) bytes"
rm -f same1.mkv same2.mkv
# The second MP4 under a pseudo-terminal.
check "progress on a terminal" terminal-progress again.mp4 "$QUICK_FRAMES" \
  "$NIMBRA" --record again.mp4 --songs 1 --archive "$QUICK"
echo "9. on a terminal: $CHECKED"
cmp -s quick.mp4 again.mp4 || fail "two MP4 recordings with the same options differ: $(cmp quick.mp4 again.mp4)"
echo "7. two MP4 recordings with the same options: the same $(stat -c %s quick.mp4) bytes"
rm -f quick.mp4 again.mp4

# --- 10. --no-sound -------------------------------------------------------------------
# Three songs: the second begins with the player screen, the third ("Open
# Horizon") 4 s later, the credits with the fourth: all as the reference's,
# which mixes the sound, only for the silence of the file's samples.
reference "$QUICK" 3 ref-three 960 1080
check "the title of the third song" differ ref-three/960.bgra ref-three/1080.bgra 352 108 282 30
record silent.mkv --songs 3 --scale 1 --no-sound --archive "$QUICK"
check "--no-sound frame count" frames silent.mkv "$REF_FRAMES"
mkdir frames-silent
check "reading silent.mkv's frames" extract silent.mkv frames-silent 1080
check "--no-sound frame 1080" same-frame frames-silent/1080.bgr0 ref-three/1080.bgra 1
ffmpeg -v error -nostdin -i silent.mkv -map 0:a:0 -f s16le -c:a pcm_s16le silent.s16 || fail "silent.mkv's sound cannot be decoded"
check "--no-sound samples" silent silent.s16 "$REF_FRAMES"
echo "10. --no-sound: $REF_FRAMES frames as the reference's, frame 1080 (${TITLES[2]}) equal to it, sound: $CHECKED"
rm -f silent.mkv silent.s16

# --- 8. Refusals and interruptions: no file left ---------------------------------------
# A table: what is at the target beforehand (nothing, a folder, the archive
# itself, given as --archive too), the target, the exit code, a pattern its
# standard error must hold. The folder must be as it was afterwards.
mkdir refused
while IFS='|' read -r before target code pattern; do
  archive=$QUICK
  case $before in
    folder) mkdir "$target" ;;
    archive) cp "$QUICK" "$target"; archive=$target ;;
  esac
  was=$(cd refused && find . -type f -exec md5sum {} + | sort; find . | sort)
  "$NIMBRA" --record "$target" --archive "$archive" > refused.out 2> refused.err < /dev/null
  rc=$?
  [ $rc -eq "$code" ] || fail "--record $target ($before there): exit code $rc, not $code: $(cat refused.err)"
  grep -Eq "$pattern" refused.err || fail "--record $target: the message is not /$pattern/: $(cat refused.err)"
  [ "$(cd refused && find . -type f -exec md5sum {} + | sort; find . | sort)" = "$was" ] \
    || fail "--record $target changed the folder: $(ls -A refused)"
  [ "$code" = 2 ] || [ "$(wc -l < refused.err)" = 1 ] || fail "--record $target: not one line: $(cat refused.err)"
  echo "8. --record $target ($before there): exit code $rc, $(head -1 refused.err)"
  rm -rf refused/*
done <<'TABLE'
nothing|refused/show.avi|2|^nimbra: .*\.mp4.*\.mkv|^nimbra: .*\.mkv.*\.mp4
nothing|refused/show|2|^nimbra: .*\.mp4.*\.mkv
nothing|refused/missing/show.mkv|1|^nimbra: cannot record 'refused/missing/show\.mkv': No such file or directory$
nothing|refused/missing/show.mp4|1|^nimbra: cannot record 'refused/missing/show\.mp4': No such file or directory$
folder|refused/folder.mkv|1|^nimbra: cannot record 'refused/folder\.mkv': it is a folder$
archive|refused/nb.mkv|1|^nimbra: cannot record 'refused/nb\.mkv': it is the archive
TABLE

# Signals mid-way, once the temporary file beside the target has grown.
for row in "INT 130" "TERM 143" "HUP 129"; do
  read -r sig code <<< "$row"
  mkdir "sig$sig"
  check "SIG$sig" interrupt "$sig" "sig$sig/show.mkv" "sig$sig.err" \
    "$NIMBRA" --record "sig$sig/show.mkv" --songs 1 --scale 1 --archive "$QUICK"
  [[ $CHECKED == "exit code $code "* ]] || fail "SIG$sig mid-way: $CHECKED, not exit code $code"
  [ -z "$(ls -A "sig$sig")" ] || fail "SIG$sig mid-way left $(ls -A "sig$sig")"
  echo "8. SIG$sig mid-way: $CHECKED; the folder empty after it"
done

# A full disk: a 2 MiB tmpfs, mounted in a mount namespace of the test's own.
mkdir full
unshare -rm sh -c '
  dir=$1; shift
  mount -t tmpfs -o size=2m tmpfs "$dir" || exit 97
  [ "$(stat -f -c %T "$dir")" = tmpfs ] || exit 98
  "$@" 2> full.err < /dev/null
  echo $? > full.rc
  ls -A "$dir" > full.left' sh full "$NIMBRA" --record full/show.mkv --songs 1 --scale 1 --archive "$QUICK" \
  2> unshare.err
rc=$?
[ $rc -eq 0 ] && [ -f full.rc ] \
  || fail "the full-disk case cannot run: unshare -rm with a 2 MiB tmpfs mounted failed (exit $rc): $(cat unshare.err)"
[ "$(cat full.rc)" != 0 ] || fail "recording onto a full disk: exit code 0"
[ "$(grep -c '^nimbra: ' full.err)" = 1 ] && grep -q "^nimbra: cannot record 'full/show.mkv': .*No space left on device" full.err \
  || fail "recording onto a full disk: not one line saying 'No space left on device': $(grep '^nimbra' full.err)"
[ ! -s full.left ] || fail "recording onto a full disk left $(cat full.left)"
echo "8. a full disk: exit code $(cat full.rc), $(grep '^nimbra: ' full.err), the folder empty"
echo "PASS"
