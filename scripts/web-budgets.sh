#!/usr/bin/env bash
# The web build's budgets, measured and printed (run by hand after
# bash scripts/web.sh; nothing here passes or fails on a figure):
#  (a) what a visitor downloads before the show, without nb.dat: each page
#      file as it is and gzipped (-9), against 2.0 MB in all;
#  (b) the time from the click on Run to the first intro frame in Chromium,
#      on localhost, against 0.5 s in 5 runs of 5 (bench/web/loads.mjs: each
#      run a fresh page, watched from inside it, with the time of each load
#      stage between the two);
#  (c) the frames a second over 20 s of the player screen (36 s to 56 s of
#      the show) and the mean cost of a frame, in Chromium and in the desktop
#      build under Xvfb over the same 20 s of its show, in one run.
# The desktop's cost of a frame is the CPU time of its main thread (which
# draws; the sound mixes on a thread of its own) over its frames; the
# browser's is the time spent in the callbacks that drew a frame.
# (a) is the shipped page's; (b) and (c) are measured on the page built with
# NIMBRA_WEB_BENCH (build-web-bench/site/, built here by scripts/web.sh when
# missing), which alone publishes the program's own figure of a frame's cost.
# usage: scripts/web-budgets.sh
#   NIMBRA_WEB_DIR        the shipped page (default build-web/site/)
#   NIMBRA_WEB_BENCH_DIR  the page built for the figures (default build-web-bench/site/)
#   NIMBRA_BUILD          the desktop build (default build/; built when missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
web=${NIMBRA_WEB_DIR:-$root/build-web/site}
bench_web=${NIMBRA_WEB_BENCH_DIR:-$root/build-web-bench/site}
from=36
seconds=20

for f in index.html nimbra.js nimbra.wasm fonts/LiberationSans-Regular.ttf nb.dat; do
  [ -f "$web/$f" ] || { echo "web-budgets: $web/$f is missing: run bash scripts/web.sh first" >&2; exit 1; }
done

echo "== (a) transfer size of the page without nb.dat (gzip -9) =="
total=0
total_raw=0
for f in index.html nimbra.js nimbra.wasm fonts/LiberationSans-Regular.ttf; do
  raw=$(stat -c %s "$web/$f")
  packed=$(gzip -9 -c "$web/$f" | wc -c)
  total=$(( total + packed ))
  total_raw=$(( total_raw + raw ))
  printf '  %-36s %10d bytes  gzip %10d bytes\n' "$f" "$raw" "$packed"
done
printf '  %-36s %10d bytes  gzip %10d bytes  (budget 2000000: %s)\n' "total" "$total_raw" "$total" \
  "$([ "$total" -le 2000000 ] && echo within || echo OVER)"
printf '  (nb.dat, fetched apart and swappable: %d bytes)\n' "$(stat -c %s "$web/nb.dat")"

if [ ! -f "$bench_web/nimbra.wasm" ]; then
  [ -z "${NIMBRA_WEB_BENCH_DIR:-}" ] || { echo "web-budgets: $bench_web/nimbra.wasm is missing" >&2; exit 1; }
  NIMBRA_WEB_BENCH=1 bash "$root/scripts/web.sh"
fi

[ -d "$root/tests/web/node_modules/puppeteer-core" ] || (cd "$root/tests/web" && npm ci --no-audit --no-fund)

# The desktop program and its demo archive, and the frame probe of the
# show's own figures.
build=${NIMBRA_BUILD:-$root/build}
if [ ! -x "$build/src/app/nimbra" ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target nimbra nbtool nbtool-media
fi
source "$root/bench/show/probe_run.sh"
probe_run_begin   # into a work folder, Xvfb up, then into the demo folder

echo
echo "== (b) in Chromium, 5 fresh pages: $bench_web =="
node "$root/bench/web/loads.mjs" 5 "$bench_web" | tee "$WORK/loads.txt"

echo
echo "== (c) in Chromium: $bench_web =="
node "$root/bench/web/budgets.mjs" "$bench_web" "$from" "$seconds" | tee "$WORK/web.txt"

echo
echo "== (c) the desktop build under Xvfb: $build/src/app/nimbra =="
main_ticks() { awk '{print $14 + $15}' "/proc/$E2E_APP_PID/task/$E2E_APP_PID/stat"; }
LAUNCHED=$(date +%s.%N)
NB_FRAME_PROBE="$WORK/frames.txt" LD_PRELOAD="$WORK/show_probe.so" \
  "$build/src/app/nimbra" --no-launcher --no-sound 2> "$WORK/desktop.log" &
E2E_APP_PID=$!
sleep "$(python3 -c "print(max(0.0, $from - ($(date +%s.%N) - $LAUNCHED)))")"
T0=$(main_ticks); S0=$(date +%s.%N)
sleep "$seconds"
T1=$(main_ticks); S1=$(date +%s.%N)
python3 - "$WORK/frames.txt" "$S0" "$S1" "$T0" "$T1" "$(getconf CLK_TCK)" <<'PY' | tee "$WORK/desktop.txt"
import sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
a, b, t0, t1, tck = (float(v) for v in sys.argv[2:7])
w = [r for r in rows if a <= r[1] <= b]
frames = w[-1][0] - w[0][0]
print(f"desktop_fps={frames / (w[-1][1] - w[0][1]):.2f}")
print(f"desktop_frame_ms={1000.0 * (t1 - t0) / tck / frames * (w[-1][1] - w[0][1]) / (b - a):.2f}")
PY
probe_run_end

echo
echo "== the budgets side by side =="
python3 - "$WORK/web.txt" "$WORK/desktop.txt" "$WORK/loads.txt" <<'PY'
import sys
v = {}
for path in sys.argv[1:]:
    for line in open(path):
        if "=" in line:
            k, _, x = line.strip().partition("=")
            v[k] = x
print(f"  {'':38} {'web (Chromium)':>16} {'desktop':>10}   budget")
print(f"  {'first intro frame after Run, s (max of 5)':38} {v.get('run_to_intro_max_s', '?'):>16} {'':>10}   0.5")
print(f"  {'  runs within 0.5 s':38} {v.get('run_to_intro_within_0.5s', '?'):>16} {'':>10}   5/5")
print(f"  {'  median of 5, s':38} {v.get('run_to_intro_median_s', '?'):>16} {'':>10}")
print(f"  {'frames per second (player screen)':38} {v.get('web_fps', '?'):>16} {v.get('desktop_fps', '?'):>10}   30")
print(f"  {'mean frame cost, ms':38} {v.get('web_frame_ms', '?'):>16} {v.get('desktop_frame_ms', '?'):>10}   33.3")
print(f"  {'95th percentile frame cost, ms':38} {v.get('web_frame_p95_ms', '?'):>16} {'':>10}")
if "web_own_frame_ms" in v:
    print(f"  {'mean frame work, program figure, ms':38} {v['web_own_frame_ms']:>16} {'':>10}   ({v['web_own_frames']} frames)")
PY
