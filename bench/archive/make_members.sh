#!/usr/bin/env bash
# The 16 MiB members the decoder's benchmarks share (nbtool_vs_peers.sh,
# bench/web/decoder.sh), made into DIR as text, binary, audio8 and audio16,
# each exactly 16 MiB.
# usage: bench/archive/make_members.sh DIR
set -euo pipefail
work=$1
# The members: C headers (text), the largest system libraries (binary),
# generated 8-bit and 16-bit stereo sound, which the packer codes in its
# audio mode by itself.
: > "$work/text"
while [ "$(stat -c %s "$work/text")" -lt 16777216 ]; do cat /usr/include/*.h >> "$work/text"; done
: > "$work/binary"
for f in $(ls -S /usr/lib/x86_64-linux-gnu/*.so* 2>/dev/null); do
  [ -f "$f" ] && cat "$f" >> "$work/binary"
  [ "$(stat -c %s "$work/binary")" -ge 16777216 ] && break
done
python3 - "$work" <<'PY'
import math, random, struct, sys
random.seed(5)
size = 16 * 1024 * 1024
audio8, audio16 = bytearray(), bytearray()
for i in range(size // 2):   # 8-bit unsigned stereo
    audio8 += bytes((int(128 + 70 * math.sin(i * 0.031) + 30 * math.sin(i * 0.0071) + random.randint(-3, 3)),
                     int(128 + 60 * math.sin(i * 0.023 + 1.0) + random.randint(-3, 3))))
for i in range(size // 4):   # 16-bit stereo, little-endian
    audio16 += struct.pack('<hh', int(9000 * math.sin(i * 0.031) + 4000 * math.sin(i * 0.0071) + random.randint(-300, 300)),
                           int(8000 * math.sin(i * 0.023 + 1.0) + random.randint(-300, 300)))
open(sys.argv[1] + '/audio8', 'wb').write(audio8)
open(sys.argv[1] + '/audio16', 'wb').write(audio16)
PY

for member in text binary audio8 audio16; do truncate -s 16777216 "$work/$member"; done
