#!/usr/bin/env bash
# The recording's figures, run by hand: nimbra --record on the demo archive,
# MP4 at scale 2 and MKV at scale 1, each beside FFmpeg's own program
# encoding the same frames and sound with the same settings, in one run so
# that a busy machine slows both sides alike.
#
# usage: bench/show/record_figures.sh [BUILD] [SONGS]
#   BUILD  the build folder (default build/); SONGS the songs recorded
#          (default 1: the intro, the first song and the credits)
#
# For each format it prints the recording's speed as x real time (the show's
# length over the wall time), its CPU time, and the share of a frame's time
# spent drawing, scaling and converting, encoding and mixing (from the
# recording's last line). The peer: the lossless recording's frames and
# samples, decoded by one ffmpeg process and piped raw into a second one that
# scales them (nearest pixel), converts them and encodes them with the same
# encoders and settings; that second process's CPU time is the bare
# encoder's cost. The recorder's overhead is its CPU time over the peer's.
# Needs ffmpeg and GNU time (/usr/bin/time).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
songs=${2:-1}
nimbra="$build/src/app/nimbra"
nbtool="$build/tools/nbtool"
for tool in "$nimbra" "$nbtool"; do
  [ -x "$tool" ] || { echo "record_figures: $tool is missing (build first)" >&2; exit 2; }
done
command -v ffmpeg > /dev/null || { echo "record_figures: ffmpeg is missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "record_figures: GNU time (/usr/bin/time) is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$nbtool" demo "$work/demo" > /dev/null

# The encoders' settings, as the recorder sets them (src/app/video_file.cpp).
x264=(-c:v libx264 -preset veryfast -crf 18 -profile:v high -g 60 -threads 4 -pix_fmt yuv420p
      -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv)
aac=(-c:a aac -b:a 192k -ar 48000 -ac 2)
ffv1=(-c:v ffv1 -level 3 -slices 4 -slicecrc 1 -threads 4 -pix_fmt bgr0)
flac=(-c:a flac -sample_fmt s16 -ar 48000 -ac 2)

# Runs a command under GNU time; prints "wall cpu" (seconds).
timed() {
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" > /dev/null 2> "$out"
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}

record() {   # FILE SCALE: prints "wall cpu"
  timed "$work/log.$(basename "$1")" env -u DISPLAY "$nimbra" --record "$1" --songs "$songs" --scale "$2" \
    --archive "$work/demo/nb.dat"
}

# FFmpeg's program on the frames and sound of the lossless recording: the
# sound decoded beforehand into a file, the frames piped in raw by a
# decoding process as the encoding process takes them.
peer() {   # SCALE OUT ENCODER-OPTIONS...: prints "wall cpu" of the encoding process
  local scale=$1 out=$2
  shift 2
  [ -f "$work/sound.raw" ] || ffmpeg -v error -i "$work/lossless.mkv" -map 0:a -f s16le -y "$work/sound.raw"
  rm -f "$work/v.pipe"
  mkfifo "$work/v.pipe"
  ffmpeg -v error -i "$work/lossless.mkv" -map 0:v -f rawvideo -pix_fmt bgr0 -y "$work/v.pipe" &
  local feeder=$!
  timed "$work/peer.log" ffmpeg -v error -f rawvideo -pix_fmt bgr0 -s 640x480 -r 30 -i "$work/v.pipe" \
    -f s16le -ar 48000 -ac 2 -i "$work/sound.raw" \
    -vf "scale=iw*$scale:ih*$scale:flags=neighbor" "$@" -y "$out"
  wait "$feeder"
}

share() {   # the recording's last line: a frame's time by step
  sed -n 's/.*a frame took \(.*\)$/\1/p' "$work/log.$1"
}

show_seconds() {   # FILE
  ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"
}

echo "== the recording beside FFmpeg's own encoder, $songs song(s) of the demo archive =="
read -r mkv_wall mkv_cpu < <(record "$work/lossless.mkv" 1)
read -r mp4_wall mp4_cpu < <(record "$work/shared.mp4" 2)
seconds=$(show_seconds "$work/lossless.mkv")
frames=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 30 + 0.5 }')
read -r peer_mp4_wall peer_mp4_cpu < <(peer 2 "$work/peer.mp4" "${x264[@]}" "${aac[@]}")
read -r peer_mkv_wall peer_mkv_cpu < <(peer 1 "$work/peer.mkv" "${ffv1[@]}" "${flac[@]}")

printf '\nshow: %.1f s, %d frames\n\n' "$seconds" "$frames"
printf '%-16s %10s %12s %10s %16s %16s %12s\n' format "wall s" "x real time" "CPU s" "ffmpeg CPU s" "ffmpeg wall s" "CPU ratio"
row() {
  awk -v n="$1" -v w="$2" -v c="$3" -v pc="$4" -v pw="$5" -v s="$seconds" \
    'BEGIN { printf "%-16s %10.1f %12.2f %10.1f %16.1f %16.1f %12.2f\n", n, w, s / w, c, pc, pw, c / pc }'
}
row "MP4, scale 2" "$mp4_wall" "$mp4_cpu" "$peer_mp4_cpu" "$peer_mp4_wall"
row "MKV, scale 1" "$mkv_wall" "$mkv_cpu" "$peer_mkv_cpu" "$peer_mkv_wall"
printf '\nCPU ratio: the recorder (drawing, mixing, converting, encoding) over the\n'
printf 'encoding process alone; the goal is at most 1.30 for MP4 at scale 2 and a\n'
printf 'speed of at least 4x real time.\n\n'
echo "a frame's time (wall, main thread), MP4 at scale 2: $(share shared.mp4)"
echo "a frame's time (wall, main thread), MKV at scale 1: $(share lossless.mkv)"
printf '\nsizes: MP4 %s bytes (ffmpeg %s), MKV %s bytes (ffmpeg %s)\n' \
  "$(stat -c %s "$work/shared.mp4")" "$(stat -c %s "$work/peer.mp4")" \
  "$(stat -c %s "$work/lossless.mkv")" "$(stat -c %s "$work/peer.mkv")"

# What each x264 preset and FFV1 slice count would cost on the same frames
# (the player screen's first 20 s after the intro), for the choice in
# src/app/video_file.cpp.
echo
echo "== the encoders' presets on 600 frames of the player screen (ffmpeg, CPU s and bytes) =="
ffmpeg -v error -ss 30 -i "$work/lossless.mkv" -frames:v 600 -f rawvideo -pix_fmt bgr0 -y "$work/player.raw"
raw=(-f rawvideo -pix_fmt bgr0 -s 640x480 -r 30 -i "$work/player.raw")
printf '%-28s %8s %12s\n' setting "CPU s" bytes
for preset in ultrafast superfast veryfast faster medium; do
  read -r _ cpu < <(timed "$work/preset.log" ffmpeg -v error "${raw[@]}" -vf "scale=iw*2:ih*2:flags=neighbor" \
    -c:v libx264 -preset "$preset" -crf 18 -profile:v high -g 60 -threads 4 -pix_fmt yuv420p -y "$work/p.mp4")
  printf '%-28s %8.1f %12s\n' "x264 $preset, scale 2" "$cpu" "$(stat -c %s "$work/p.mp4")"
done
# (level 3 takes 4 slices at the least)
for slices in 4 9 16; do
  read -r _ cpu < <(timed "$work/preset.log" ffmpeg -v error "${raw[@]}" -c:v ffv1 -level 3 -slices "$slices" \
    -slicecrc 1 -threads 4 -pix_fmt bgr0 -y "$work/p.mkv")
  printf '%-28s %8.1f %12s\n' "FFV1 $slices slices, scale 1" "$cpu" "$(stat -c %s "$work/p.mkv")"
done
