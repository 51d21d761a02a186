#!/usr/bin/env bash
# CPU use and frame rate of the whole program on each drawing path, side by
# side in one run (by hand): the demo archive under Xvfb, once on SDL's
# software renderer (what a machine without a graphics card gets), once on
# its OpenGL renderer and once on OpenGL ES 2, both drawn by Mesa's llvmpipe
# on the processor (NIMBRA_ALLOW_SOFTWARE_GL=1, SDL_RENDER_DRIVER picks
# which). Each run measures SECONDS_MEASURED (default 20) of the player screen from
# FROM seconds after launch (default 35; 125 puts a slide in the window).
# CPU is given as a share of one core, for the program and for the X server.
# The renderer each run really drew on is read from the preloaded probe
# (show_probe.c), so a path that fell back shows as such.
# usage: bench/show/renderer_figures.sh    (NIMBRA_BUILD: the build folder, default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/show/probe_run.sh"
probe_run_begin
from=${FROM:-35}
seconds=${SECONDS_MEASURED:-20}

# The X server's share: the software renderer's frames and Mesa's are both
# handed to it as images to copy.
xvfb_cpu_ticks() { awk '{print $14 + $15}' "/proc/$E2E_XVFB_PID/stat"; }

rows=()
for path in software opengl opengles2; do
  rm -f "$WORK/frames.txt" "$WORK/renderers.txt"
  if [ "$path" = software ]; then allow=0; else allow=1; fi
  LAUNCHED=$(date +%s.%N)
  NIMBRA_ALLOW_SOFTWARE_GL=$allow SDL_RENDER_DRIVER=$path NB_FRAME_PROBE="$WORK/frames.txt" \
    NB_RENDERER_PROBE="$WORK/renderers.txt" LD_PRELOAD="$WORK/show_probe.so" \
    "$build/src/app/nimbra" --no-launcher 2> "$WORK/run.log" &
  E2E_APP_PID=$!
  sleep "$(python3 -c "print(max(0.0, $from - ($(date +%s.%N) - $LAUNCHED)))")"
  T0=$(e2e_cpu_ticks); X0=$(xvfb_cpu_ticks); S0=$(date +%s.%N)
  sleep "$seconds"
  T1=$(e2e_cpu_ticks); X1=$(xvfb_cpu_ticks); S1=$(date +%s.%N)
  drawn_on=$(tail -n 1 "$WORK/renderers.txt" 2>/dev/null || echo "?")
  rows+=("$(python3 - "$WORK/frames.txt" "$S0" "$S1" "$T0" "$T1" "$(getconf CLK_TCK)" "$path" "$drawn_on" "$X0" "$X1" <<'PY'
import sys
frames, s0, s1, t0, t1, tck, path, drawn, x0, x1 = sys.argv[1:11]
s0, s1, t0, t1, tck, x0, x1 = float(s0), float(s1), float(t0), float(t1), float(tck), float(x0), float(x1)
rows = [tuple(map(float, l.split())) for l in open(frames) if l.strip()]
w = [r for r in rows if s0 <= r[1] <= s1]
fps = (w[-1][0] - w[0][0]) / (w[-1][1] - w[0][1]) if len(w) > 1 and w[-1][1] > w[0][1] else 0.0
cpu = lambda a, b: 100.0 * (b - a) / tck / (s1 - s0)
print(f"{path:<10} {drawn:<10} {cpu(t0, t1):>16.1f} {cpu(x0, x1):>16.1f} {fps:>10.2f}")
PY
)")
  WINDOW=$(xdotool search --name "^Nimbra DuzAdar$" | head -1)
  e2e_key x
  e2e_wait_exit 10
done

echo "player screen, ${seconds} s from ${from} s after launch, demo archive, $(nproc) cores"
printf '%-10s %-10s %16s %16s %10s\n' "asked" "drawn on" "program CPU %" "X server CPU %" "frames/s"
printf '%s\n' "${rows[@]}"
