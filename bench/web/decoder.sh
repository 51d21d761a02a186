#!/usr/bin/env bash
# The archive decoder's speed in the browser beside the desktop, in one run:
# decoder_bench (bench/web/decoder_bench.cpp) built natively and with em++
# (its decoder compiled with -msimd128, as the page's is), each decoding the
# same archives whole, best of ROUNDS, in MB/s of unpacked output:
#   text, binary, audio8, audio16   the 16 MiB members nbtool_vs_peers.sh
#                                   decodes natively (bench/archive/make_members.sh),
#                                   each packed alone with nbtool pack --method best
#   nb.dat                          the page's own demo archive, which its loads
#                                   decipher and decode before the first intro frame
# The browser's figure is Chromium's, headless, on localhost. The two sides
# take turns, three times each, and each keeps its best: on a busy machine
# one pass of either may have waited for a core most of its time.
# usage: bench/web/decoder.sh [ROUNDS]   (default 5)
#   NIMBRA_BUILD          the desktop build with the benchmarks (default build/)
#   NIMBRA_WEB_BENCH_DIR  the page built with NIMBRA_WEB_BENCH (default
#                         build-web-bench/: its site/ and decoder/; NIMBRA_WEB_BENCH=1 bash scripts/web.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-5}
build=$(cd "${NIMBRA_BUILD:-$root/build}" && pwd)
web=${NIMBRA_WEB_BENCH_DIR:-$root/build-web-bench}
native=$build/bench/web/decoder_bench
for need in "$native" "$build/tools/nbtool" "$web/decoder/decoder_bench.wasm" "$web/site/nb.dat"; do
  [ -e "$need" ] || { echo "decoder.sh: $need is missing (build/ with the benchmarks; NIMBRA_WEB_BENCH=1 bash scripts/web.sh)" >&2; exit 2; }
done
[ -d "$root/tests/web/node_modules/puppeteer-core" ] || (cd "$root/tests/web" && npm ci --no-audit --no-fund)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$root/bench/archive/make_members.sh" "$work"
members=(text binary audio8 audio16)
for member in "${members[@]}"; do
  (cd "$work" && "$build/tools/nbtool" pack "$member.rar" "$member" --method best > /dev/null && rm "$member")
done
cp "$web/site/nb.dat" "$web/decoder/index.html" "$web/decoder/decoder_bench.js" "$web/decoder/decoder_bench.wasm" "$work/"
archives=(text.rar binary.rar audio8.rar audio16.rar disk:nb.dat)

for pass in 1 2 3; do
  echo "== pass $pass, native: $native"
  (cd "$work" && "$native" "$rounds" "${archives[@]}") | tee -a "$work/native.txt"
  echo "== pass $pass, Chromium: $web/decoder"
  node "$root/bench/web/decoder.mjs" "$work" "$rounds" "${archives[@]}" | tee -a "$work/web.txt"
done

echo
echo "== MB/s of unpacked output, best of 3 passes of $rounds rounds each (higher is better)"
python3 - "$work/native.txt" "$work/web.txt" <<'PY'
import sys
def rows(path):
    out = {}
    for line in open(path):
        v = dict(f.split('=', 1) for f in line.split() if '=' in f)
        if 'archive' not in v:
            continue
        best = out.get(v['archive'])
        crc = 'ok' if v['crc'] == 'ok' and (best is None or best['crc'] == 'ok') else 'BAD'
        if best is None or float(v['mbps']) > float(best['mbps']):
            best = v
        out[v['archive']] = dict(best, crc=crc)
    return out
native, web = rows(sys.argv[1]), rows(sys.argv[2])
print(f"  {'archive':10} {'bytes':>10} {'native':>9} {'Chromium':>9} {'browser/native':>15}  bytes checked")
for name, n in native.items():
    w = web.get(name, {})
    ratio = f"{float(w['mbps']) / float(n['mbps']):.2f}" if w.get('mbps') and float(n['mbps']) > 0 else '?'
    print(f"  {name:10} {n['bytes']:>10} {n['mbps']:>9} {w.get('mbps', '?'):>9} {ratio:>15}  {n['crc']}/{w.get('crc', '?')}")
PY
