#!/usr/bin/env bash
# Peak resident memory of the whole program under Xvfb on the demo archive
# and on three bombs made from it (run by hand), side by side in one run:
#   picture bomb  panel.kvx is a valid 30000x30000 PNG (about 900 KB packed)
#   header bomb   panel.kvx is a 67-byte PNG whose header claims 30000x30000
#   member bomb   lantern.mo3 is 1.5 GB of zeros (under 1 MB packed)
# and, for scale, the largest picture taken: panel.kvx of 4096x4096 pixels.
# Each run loads everything, draws frames for a few seconds, and then the
# program's peak resident size (VmHWM) is read; whether it survived and its
# refusal lines are shown beside it. The bombs are kept in BUILD/bombs.
# usage: bench/show/bomb_memory.sh [PROGRAM]
#        (NIMBRA_BUILD: the build folder, default build/; PROGRAM: the nimbra
#        to measure, default BUILD/src/app/nimbra)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/app/e2e_lib.sh"
build=$(realpath "${NIMBRA_BUILD:-$root/build}")
nimbra=$(realpath "${1:-$build/src/app/nimbra}")
nbtool=$build/tools/nbtool
[ -x "$nimbra" ] && [ -x "$nbtool" ] || { echo "build nimbra and nbtool first"; exit 1; }
[ -f "$build/demo/nb.dat" ] || bash "$root/scripts/make-demo-archive.sh" "$build/demo"

# make_bomb NAME MEMBER MAKER: the demo's 27 members with MEMBER made by the
# shell command MAKER (run in a folder of the members), packed like the demo.
bombs=$build/bombs
mkdir -p "$bombs"
make_bomb() {
  local name=$1 member=$2 maker=$3 dir
  [ -f "$bombs/$name.dat" ] && return 0
  dir=$(mktemp -d)
  (
    cd "$build/demo" && names=$(ls | grep -vx "nb.dat") && cp $names "$dir/" && cd "$dir" && rm "$member" &&
      eval "$maker" && "$nbtool" pack "$bombs/$name.dat" $names --method fast --archive-password > /dev/null
  ) || { rm -rf "$dir"; echo "could not make $name"; exit 1; }
  rm -rf "$dir"
}
py() { PYTHONPATH="$root/tests/app" python3 -c "$1"; }
make_bomb picture panel.kvx "py \"from e2e_files import blank_png; open('panel.kvx', 'wb').write(blank_png(30000, 30000))\""
make_bomb header panel.kvx "py \"from e2e_files import png_header_only; open('panel.kvx', 'wb').write(png_header_only(30000, 30000))\""
make_bomb member lantern.mo3 "truncate -s 1500M lantern.mo3"
make_bomb largest panel.kvx "py \"from e2e_files import blank_png; open('panel.kvx', 'wb').write(blank_png(4096, 4096))\""

e2e_begin
e2e_start_xvfb "$WORK"
export SDL_AUDIODRIVER=dummy
printf "%-14s %10s %10s %16s  %s\n" archive "size (KB)" survived "peak RSS (MiB)" "refusals logged"
for name in demo picture header member largest; do
  archive=$bombs/$name.dat
  [ "$name" = demo ] && archive=$build/demo/nb.dat
  log=$WORK/$name.log
  e2e_launch "$log" "$nimbra" --no-launcher --no-sound --archive "$archive"
  # The last picture is loaded once the first frame's title is logged... or
  # the program is gone.
  for i in $(seq 1 600); do
    kill -0 "$E2E_APP_PID" 2>/dev/null || break
    grep -q "^Panel::Create" "$log" && [ "$(grep -c "^Panel::Create" "$log")" -ge 15 ] && break
    sleep 0.1
  done
  sleep 4   # the last load, then frames of the intro
  if peak=$(awk '/^VmHWM:/{printf "%.0f", $2 / 1024}' "/proc/$E2E_APP_PID/status" 2>/dev/null) && [ -n "$peak" ]; then
    survived=yes
    kill -TERM "$E2E_APP_PID"
    e2e_wait_exit 20
  else
    survived="no ($(wait "$E2E_APP_PID"; echo "exit $?"))"
    E2E_APP_PID=""
    peak="-"
  fi
  refusals=$(grep -E "^(Panel|InitSound)::Refused" "$log" | sed 's/^/  /' | tr '\n' ' ')
  printf "%-14s %10s %10s %16s  %s\n" "$name" "$(( $(stat -c %s "$archive") / 1024 ))" "$survived" "$peak" "${refusals:-none}"
done
