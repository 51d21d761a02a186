#!/usr/bin/env bash
# nbtool against the classic tools on the same bytes, run by hand:
#   bench/archive/nbtool_vs_peers.sh [BUILD_DIR]   (default: build)
# Prints, from one run, each figure as a ratio with its peer:
#   - CPU of `nbtool test` on an archive of many small members against
#     `unzip -t` on the same files zipped with `zip -9` (target: at most 0.5);
#   - wall time of `nbtool extract -d` of 1,000 small members into a
#     folder against `unzip -o` of the same files zipped (target: at most
#     1.0), and like for like: both without a sync and both with one, since
#     nbtool syncs what it wrote and unzip does not;
#   - whole-process CPU time of `nbtool extract` of 16 MiB members (text,
#     binary, 8-bit and 16-bit sound) against `libdeflate-gunzip` and
#     `gzip -d` writing the same bytes to a file (targets: at least 1.0 ×
#     libdeflate on text and binary, 0.75 on sound), and audio-mode decoding
#     in-process on the real audio fixture (archive_bench, when built);
#   - peak resident memory of pack, extract and test on a 256 MiB member.
# Needs zip, unzip, gzip, libdeflate-gunzip (libdeflate-tools), python3, a C
# compiler (cc) and GNU time (/usr/bin/time).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
nbtool=$build/tools/nbtool
for tool in zip unzip gzip libdeflate-gunzip python3 cc /usr/bin/time "$nbtool"; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPU seconds (user + system) of running "$@" $rounds times.
cpu() {
  local rounds=$1; shift
  /usr/bin/time -f '%U %S' -o "$work/time" bash -c 'for ((i = 0; i < '"$rounds"'; ++i)); do "$@" > /dev/null 2>&1; done' _ "$@"
  awk '{ printf "%.3f", $1 + $2 }' "$work/time"
}
# Wall-clock seconds of the fastest of $rounds runs of a shell command.
wall() {
  local rounds=$1 command=$2 best=
  for ((i = 0; i < rounds; ++i)); do
    local t0 t1
    t0=$(date +%s.%N); bash -c "$command" > /dev/null 2>&1; t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { d = b - a; if (best == "" || d < best) best = d; printf "%.4f", best }')
  done
  echo "$best"
}
peak_kb() { /usr/bin/time -f '%M' -o "$work/peak" "$@" > /dev/null 2>&1; cat "$work/peak"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "== many small members: nbtool test vs unzip -t (CPU, lower is better)"
mkdir -p "$work/small"
count=0
for f in /usr/include/*.h /usr/include/*/*.h; do
  size=$(stat -c %s "$f")
  if [ "$size" -ge 2048 ] && [ "$size" -le 17408 ]; then
    cp "$f" "$work/small/$(printf '%03d' $count)-$(basename "$f")"
    count=$((count + 1))
    [ "$count" -ge 87 ] && break
  fi
done
(cd "$work/small" && "$nbtool" pack ../small.rar * > /dev/null && zip -q -9 ../small.zip *)
ours=$(cpu 50 "$nbtool" test "$work/small.rar")
peer=$(cpu 50 unzip -tq "$work/small.zip")
echo "  $count members, 50 runs each: nbtool test ${ours}s, unzip -t ${peer}s CPU"
echo "  ratio nbtool/unzip CPU: $(ratio "$ours" "$peer")   (target <= 0.5)"

echo "== 1,000 small members into a folder: nbtool extract -d vs unzip -o (wall time, lower is better)"
mkdir -p "$work/many/files"
python3 - "$work/many/files" <<'PY'
import os, random, sys
random.seed(11)
words = [w for w in open('/usr/share/dict/words').read().split()] if os.path.exists('/usr/share/dict/words') else \
        ['archive', 'member', 'window', 'table', 'slot', 'distance', 'length', 'folder', 'header', 'block']
for i in range(1000):
    size = random.randint(200, 8000)
    text, length = [], 0
    while length < size:
        text.append(random.choice(words))
        length += len(text[-1]) + 1
    open(os.path.join(sys.argv[1], f'{i:04d}.txt'), 'w').write(' '.join(text)[:size])
PY
(cd "$work/many/files" && "$nbtool" pack ../many.rar * > /dev/null && zip -q -9 ../many.zip *)
# Each run writes into a fresh folder, so that neither tool finds the files in
# place (the folders go with the work folder). nbtool ends with one syncfs of
# the folder's file system, which unzip does not do, so each is also timed
# the other way: nbtool with its syncfs made a no-op (a preloaded stub, for
# this figure only), and unzip followed by `sync -f` on its folder (the same
# syncfs). The four are taken in turn within each round, after an untimed
# sync, so that a busy machine (or another program's writes, which any
# syncfs has to flush too) weighs on each alike; each figure is its best round.
cat > "$work/nosync.c" <<'C'
int syncfs(int fd) { (void)fd; return 0; }
C
cc -shared -fPIC -o "$work/nosync.so" "$work/nosync.c"
# Measured on this project's two-core machine while other builds ran (load 7
# to 22), the figures moved more from run to run than between the tools:
# with its sync nbtool/unzip read 0.92 to 1.87, without it 1.00 to 1.89, and
# against unzip followed by sync -f 0.61 to 1.08; the CPU time of ten runs
# was 0.62 to 0.92 s for nbtool against 0.71 to 0.90 s for unzip.
rounds=7
settle() { sync -f "$work"; }
into() { echo "d=\$(mktemp -d '$work/many/outXXXXXX') && $1"; }
a=() b=() c=() e=()
for ((r = 0; r < rounds; ++r)); do
  settle; a+=("$(wall 1 "$(into "'$nbtool' extract '$work/many/many.rar' -d \"\$d\"")")")
  settle; e+=("$(wall 1 "$(into "LD_PRELOAD='$work/nosync.so' '$nbtool' extract '$work/many/many.rar' -d \"\$d\"")")")
  settle; b+=("$(wall 1 "$(into "unzip -o -q '$work/many/many.zip' -d \"\$d\"")")")
  settle; c+=("$(wall 1 "$(into "unzip -o -q '$work/many/many.zip' -d \"\$d\" && sync -f \"\$d\"")")")
done
least() { printf '%s\n' "$@" | sort -g | head -1; }
ours=$(least "${a[@]}"); unsynced=$(least "${e[@]}"); peer=$(least "${b[@]}"); synced=$(least "${c[@]}")
less() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a - b }'; }
echo "  1000 members (200 to 8000 bytes), best of $rounds:"
echo "    nbtool extract -d ${ours}s (without its syncfs ${unsynced}s: the sync $(less "$ours" "$unsynced")s)"
echo "    unzip -o ${peer}s (then sync -f ${synced}s: the sync $(less "$synced" "$peer")s)"
echo "  ratio nbtool/unzip wall time: $(ratio "$ours" "$peer")   (target <= 1.0; nbtool syncs, unzip does not)"
echo "  ratio without a sync, nbtool/unzip: $(ratio "$unsynced" "$peer");" \
     "with one, nbtool/(unzip + sync -f): $(ratio "$ours" "$synced")"

echo "== 16 MiB members: nbtool extract vs libdeflate-gunzip and gzip -d (whole-process CPU, higher is better)"
# The members (text, binary, 8-bit and 16-bit sound): make_members.sh. The
# peers read the same bytes gzipped with gzip -9.
bash "$root/bench/archive/make_members.sh" "$work"
# The best of five rounds of whole-process CPU time (user + system, as the
# kernel counts it for a finished child, in microseconds) of each command;
# the commands take turns within a round, so a busy machine slows all alike.
# Arguments: the file standard output goes to, then one command per
# argument, its words separated by a unit separator (0x1F).
cpu_best() {
  python3 -c '
import resource, subprocess, sys
out, commands = sys.argv[1], [c.split("\x1f") for c in sys.argv[2:]]
best = [None] * len(commands)
def spent():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime
for _ in range(5):
    for i, argv in enumerate(commands):
        with open(out, "wb") as sink:
            before = spent()
            subprocess.run(argv, stdout=sink, stderr=subprocess.DEVNULL, check=True)
            t = spent() - before
        best[i] = t if best[i] is None else min(best[i], t)
print(" ".join("%.4f" % t for t in best))
' "$@"
}
us=$'\x1f'
printf '  %-8s %9s %11s %9s %14s %10s\n' member nbtool libdeflate 'gzip -d' '× libdeflate' '× gzip -d'
for member in text binary audio8 audio16; do
  truncate -s 16777216 "$work/$member"
  (cd "$work" && "$nbtool" pack "$member.rar" "$member" --method best > /dev/null && gzip -9 -c "$member" > "$member.gz")
  read -r ours deflate gz < <(cpu_best "$work/peer.out" \
    "$nbtool${us}extract${us}$work/$member.rar${us}$member${us}-o${us}$work/$member.out" \
    "libdeflate-gunzip${us}-c${us}$work/$member.gz" "gzip${us}-d${us}-c${us}$work/$member.gz")
  cmp -s "$work/$member" "$work/$member.out" || echo "  ($member: extracted bytes differ!)"
  cmp -s "$work/$member" "$work/peer.out" || echo "  ($member: the peers' bytes differ!)"
  printf '  %-8s %8ss %10ss %8ss %14s %10s\n' "$member" "$ours" "$deflate" "$gz" "$(ratio "$deflate" "$ours")" "$(ratio "$gz" "$ours")"
  rm -f "$work/$member.out" "$work/$member.rar" "$work/$member.gz"
done
echo "  ratios: the peer's CPU over nbtool's (targets: >= 1.0 × libdeflate on text and binary, >= 0.75 on audio)"
if [ -x "$build/bench/archive/archive_bench" ]; then
  "$build/bench/archive/archive_bench" --benchmark_filter='^audio/' --benchmark_min_time=0.5 2>/dev/null |
    awk '/^audio\// { for (i = 1; i <= NF; ++i) if ($i ~ /^ratio=/) print "  in-process " $1 ": decode/inflate " substr($i, 7) }'
fi

echo "== peak resident memory on a 256 MiB member"
{ seq 1 60000000 || true; } | head -c 268435456 > "$work/big.txt"
pack_kb=$(cd "$work" && peak_kb "$nbtool" pack big.rar big.txt --method fast)
extract_kb=$(peak_kb "$nbtool" extract "$work/big.rar" big.txt -o "$work/big.out")
test_kb=$(peak_kb "$nbtool" test "$work/big.rar")
cmp -s "$work/big.txt" "$work/big.out" || echo "  (extracted bytes differ!)"
echo "  pack $((pack_kb / 1024)) MiB (target <= 32), extract $((extract_kb / 1024)) MiB (target <= 16), test $((test_kb / 1024)) MiB (target <= 16)"
