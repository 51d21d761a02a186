#!/usr/bin/env bash
# What strong general-purpose compressors reach on the members the fixture
# archives coded as LZ, beside the original archiver's packed size and ours
# (the best method), all from one run. Run by hand:
#   bench/archive/peer_sizes.sh [BUILD_DIR]   (default: build)
# The members and the two RAR sizes come from repack_bench; each member is
# extracted with nbtool and fed to every peer found here: xz -9e (raw LZMA2,
# no container), bzip2 -9, zstd --ultra -22 (no checksum) and brotli -q 11.
# Members of a solid archive are packed as one stream by the peers too: each
# is charged what it adds to the stream of the members before it.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
nbtool=$build/tools/nbtool
repack=$build/bench/archive/repack_bench
fixtures=$root/../shared/fixtures/rar
password=password   # every encrypted fixture member uses it
for tool in "$nbtool" "$repack"; do
  [ -x "$tool" ] || { echo "missing: $tool (build first)" >&2; exit 2; }
done

peers=()
command -v xz > /dev/null && peers+=(xz)
command -v bzip2 > /dev/null && peers+=(bzip2)
command -v zstd > /dev/null && peers+=(zstd)
command -v brotli > /dev/null && peers+=(brotli)

packed_size() {   # peer, file
  case $1 in
    xz) xz --format=raw --lzma2=preset=9e -c "$2" | wc -c ;;
    bzip2) bzip2 -9 -c "$2" | wc -c ;;
    zstd) zstd -q --ultra -22 --no-check -c "$2" | wc -c ;;
    brotli) brotli -q 11 -c "$2" | wc -c ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "archive / member (LZ)   original best ratio fast ratio" rows of repack_bench.
"$repack" "$fixtures" | awk '/ \(LZ\) / {
  n = NF; label = $0; sub(/ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ *$/, "", label)
  split(label, part, " / "); member = part[2]; sub(/ \(LZ\)$/, "", member)
  printf "%s\t%s\t%s\t%s\n", part[1], member, $(n - 4), $(n - 3) }' > "$work/rows"

printf '%-40s %8s %8s' member original ours
for p in "${peers[@]}"; do printf ' %8s' "$p"; done
printf '\n'

declare -A total prev
total[original]=0
total[ours]=0
last_archive=
while IFS=$'\t' read -r archive member original ours; do
  path=$fixtures/$archive
  if [ "$archive" != "$last_archive" ]; then
    : > "$work/stream"
    for p in "${peers[@]}"; do prev[$p]=0; done
    last_archive=$archive
  fi
  "$nbtool" extract "$path" "$member" -o "$work/member" > /dev/null 2>&1 ||
    "$nbtool" extract "$path" "$member" -p "$password" -o "$work/member" > /dev/null
  solid=no
  "$nbtool" list "$path" | head -1 | grep -q '(solid)' && solid=yes
  if [ $solid = yes ]; then cat "$work/member" >> "$work/stream"; else cp "$work/member" "$work/stream"; fi
  printf '%-40s %8d %8d' "$archive / $member" "$original" "$ours"
  total[original]=$((total[original] + original))
  total[ours]=$((total[ours] + ours))
  for p in "${peers[@]}"; do
    size=$(packed_size "$p" "$work/stream")
    charged=$size
    [ $solid = yes ] && charged=$((size - prev[$p])) && prev[$p]=$size
    total[$p]=$((${total[$p]:-0} + charged))
    printf ' %8d' "$charged"
  done
  printf '\n'
done < "$work/rows"

printf '%-40s %8d %8d' "total" "${total[original]}" "${total[ours]}"
for p in "${peers[@]}"; do printf ' %8d' "${total[$p]}"; done
printf '\n%-40s %8s %8.3f' "ratio to the original archiver" 1 "$(awk -v a="${total[ours]}" -v b="${total[original]}" 'BEGIN { print a / b }')"
for p in "${peers[@]}"; do printf ' %8.3f' "$(awk -v a="${total[$p]}" -v b="${total[original]}" 'BEGIN { print a / b }')"; done
printf '\n'
