#!/usr/bin/env bash
# Figures of the whole program under Xvfb on the demo archive (run by hand):
# the time from launch to the first frame of the show, and the CPU use over
# 20 s of the player screen while a slide passes (from 125 s to 145 s of the
# run; the first slide enters at 120 s). Frames are counted by a probe
# preloaded into the program (show_probe.c); the program is not changed.
# usage: bench/show/show_figures.sh    (NIMBRA_BUILD: the build folder, default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/show/probe_run.sh"
probe_run_begin

LAUNCHED=$(date +%s.%N)
NB_FRAME_PROBE="$WORK/frames.txt" LD_PRELOAD="$WORK/show_probe.so" \
  "$build/src/app/nimbra" --no-launcher 2> "$WORK/run.log" &
E2E_APP_PID=$!
for i in $(seq 1 100); do [ -s "$WORK/frames.txt" ] && [ "$(wc -l < "$WORK/frames.txt")" -ge 2 ] && break; sleep 0.05; done
python3 - "$WORK/frames.txt" "$LAUNCHED" <<'PY'
import sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
launched = float(sys.argv[2])
print(f"start-up: first (black) picture {rows[0][1] - launched:.3f} s after launch; "
      f"first frame of the show {rows[1][1] - launched:.3f} s (target under 0.5 s)")
PY
sleep $(python3 -c "print(max(0.0, 125 - ($(date +%s.%N) - $LAUNCHED)))")
T0=$(e2e_cpu_ticks); S0=$(date +%s.%N)
sleep 20
T1=$(e2e_cpu_ticks); S1=$(date +%s.%N)
python3 -c "print(f'CPU use over 20 s of the player screen with a slide passing: {100.0 * ($T1 - $T0) / $(getconf CLK_TCK) / ($S1 - $S0):.1f} % of one core (target under 12 %)')"
python3 - "$WORK/frames.txt" "$S0" "$S1" <<'PY'
import sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
a, b = float(sys.argv[2]), float(sys.argv[3])
w = [r for r in rows if a <= r[1] <= b]
print(f"frame rate over those 20 s: {(w[-1][0] - w[0][0]) / (w[-1][1] - w[0][1]):.2f}/s")
PY
probe_run_end
