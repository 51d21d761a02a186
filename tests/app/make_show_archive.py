"""Writes a small nb.dat for the end-to-end runs of the show: every picture
of the disk's asset list as a solid colour, and the twelve tracks taken from
long fixture modules, all stored (RAR 2.x layout, written by hand).

The member names come from the disk's own asset list (src/resources/assets.h).
usage: python3 make_show_archive.py ASSETS_H MODULES_DIR OUT
"""
import re
import struct
import sys
import zlib

assets_h, modules_dir, out = sys.argv[1:4]
source = open(assets_h).read()
pictures = re.findall(r'\{"([^"]+)", (\d+), (\d+)\}', source)
tracks = re.findall(r'\{"([^"]+\.mo3)", "', source)
assert len(pictures) == 15 and len(tracks) == 12, (len(pictures), len(tracks))

# Colours the test looks for; pictures not named here are black, which the
# additive band and strips add nothing with.
COLOURS = {
    "kvx_logo.kvx": (200, 60, 40),
    "nb_logo.kvx": (40, 200, 60),
    "panel.kvx": (30, 60, 90),
    "credits.kvx": (60, 40, 200),
    "kursor1.png": (250, 250, 250),
    "next_on.png": (250, 250, 0),
}


def png(rgb, w=8, h=8):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\x00' + bytes(rgb) * w for _ in range(h))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def member(name, data):
    n = name.encode()
    head = struct.pack('<HBHHIIBIIBBHI', 0, 0x74, 0x8000, 32 + len(n), len(data), len(data), 0,
                       zlib.crc32(data), 0, 20, 0x30, len(n), 0x20)
    return head + n + data


# Long modules (minutes each), so that nothing ends by itself during a run.
longest = [modules_dir + '/' + f for f in ('dannyelf_ll.mo3', 'QD-ANOTH.mo3', 'tecnoballz.mod')]
archive = bytes([0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00]) + struct.pack('<HBHH', 0, 0x73, 0, 13) + bytes(6)
for i, name in enumerate(tracks):
    archive += member(name, open(longest[i % len(longest)], 'rb').read())
for name, w, h in pictures:
    archive += member(name, png(COLOURS.get(name, (0, 0, 0))))
open(out, 'wb').write(archive)
