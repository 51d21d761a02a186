#!/usr/bin/env bash
# The disk as people run it, for a long time, under Xvfb on the demo archive
# (run by hand; it takes MINUTES, default 50). Prints the resident memory at
# minute 1 and at the end, the frame rate over the first and the last
# minute, the average CPU use, and how the playlist went: each track started
# and whether it wrapped past the twelfth track to the first again. A probe
# preloaded into the program (bench/show/show_probe.c) counts the frames and
# sees the tracks start; the program itself is not changed.
# usage: scripts/long_run.sh [MINUTES]    (NIMBRA_BUILD: the build folder, default build/)
set -euo pipefail
MINUTES=${1:-50}
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/show/probe_run.sh"
probe_run_begin

NB_FRAME_PROBE="$WORK/frames.txt" NB_TRACK_PROBE="$WORK/tracks.txt" LD_PRELOAD="$WORK/show_probe.so" "$build/src/app/nimbra" 2> "$WORK/run.log" &
E2E_APP_PID=$!
# Past the launcher strip when there is one: Enter means Run.
for i in $(seq 1 100); do
  if xdotool search --name "^Nimbra DuzAdar launcher$" >/dev/null 2>&1; then
    WINDOW=$(xdotool search --name "^Nimbra DuzAdar launcher$" | head -1); e2e_key Return; break
  fi
  xdotool search --name "^Nimbra DuzAdar$" >/dev/null 2>&1 && break
  sleep 0.1
done
e2e_wait_window "^Nimbra DuzAdar$"
STARTED=$(date +%s)

rss() { awk '/VmRSS/{print $2}' "/proc/$E2E_APP_PID/status"; }

sleep 35
RSS_1=""
T0=$(e2e_cpu_ticks)
END=$(( STARTED + MINUTES * 60 ))
while [ "$(date +%s)" -lt "$END" ]; do
  sleep 10
  kill -0 "$E2E_APP_PID" 2>/dev/null || { echo "the program ended early:"; tail -5 "$WORK/run.log"; exit 1; }
  now=$(( $(date +%s) - STARTED ))
  [ -z "$RSS_1" ] && [ "$now" -ge 60 ] && RSS_1=$(rss)
done
RSS_END=$(rss)
T1=$(e2e_cpu_ticks)
HZ=$(getconf CLK_TCK)
probe_run_end

python3 - "$WORK/frames.txt" "$MINUTES" <<PY
import sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
def rate(a, b):
    window = [r for r in rows if a <= r[1] - rows[0][1] <= b]
    return (window[-1][0] - window[0][0]) / (window[-1][1] - window[0][1])
total = rows[-1][1] - rows[0][1]
print(f"frames: {int(rows[-1][0])} in {total / 60:.1f} min")
print(f"frame rate, minute 1: {rate(60, 120):.2f}/s; last minute: {rate(total - 60, total):.2f}/s")
PY
echo "resident memory: minute 1 $(( RSS_1 / 1024 )) MiB ($RSS_1 KiB), minute $MINUTES $(( RSS_END / 1024 )) MiB ($RSS_END KiB), difference $(( RSS_END - RSS_1 )) KiB"
python3 -c "print(f'CPU: {100.0 * ($T1 - $T0) / $HZ / ($MINUTES * 60 - 35):.1f} % of one core on average')"
python3 - "$WORK/tracks.txt" "$STARTED" <<'PY'
import sys
starts = [l.split() for l in open(sys.argv[1]) if l.strip()] if __import__('os').path.exists(sys.argv[1]) else []
for track, t in starts:
    print(f"  minute {(float(t) - float(sys.argv[2])) / 60:5.1f}: track {int(track)} starts")
order = [int(track) for track, _ in starts]
wrapped = any(a == 11 and b == 0 for a, b in zip(order, order[1:]))
print(f"playlist: {len(order)} track starts; wrapped from the twelfth track to the first: {'yes' if wrapped else 'no'}")
PY
