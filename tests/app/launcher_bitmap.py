"""Finds the launcher's bitmap on the X screen.

Reads the strip window's pixels from the screen and looks for the bitmap
(an 8-bit RGB PNG) where its static control puts it: dialog units 158, 2 of
the 282 x 21 unit strip. Succeeds when at least 99 % of the bitmap's pixels
match within a few pixels of that place.
usage: python3 launcher_bitmap.py BITMAP.png X Y WIDTH HEIGHT   (DISPLAY set;
       the strip window's position and size on the screen)
prints "found at DX,DY (expected EX,EY): MATCHED of TOTAL" and exits 0, or 1
"""
import struct
import sys
import zlib

from e2e_x11 import Screen


def read_png_rgb(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour == 2 and interlace == 0, "want 8-bit RGB, not interlaced"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, rows, prev = width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        prev = line
    return width, height, [[(r[3 * x] << 16) | (r[3 * x + 1] << 8) | r[3 * x + 2] for x in range(width)] for r in rows]


def read_screen(x, y, w, h):
    pixel = Screen().grab(x, y, w, h)
    return [[pixel(i, j) for i in range(w)] for j in range(h)]


def main():
    path = sys.argv[1]
    x, y, w, h = (int(v) for v in sys.argv[2:6])
    bw, bh, bitmap = read_png_rgb(path)
    screen = read_screen(x, y, w, h)
    ex, ey = round(158 * w / 282), round(2 * h / 21)
    best = (-1, 0, 0)
    for dy in range(-3, 4):
        for dx in range(-3, 4):
            ox, oy = ex + dx, ey + dy
            if ox < 0 or oy < 0 or ox + bw > w or oy + bh > h:
                continue
            matched = sum(1 for j in range(bh) for i in range(bw) if screen[oy + j][ox + i] == bitmap[j][i])
            best = max(best, (matched, ox, oy))
    matched, ox, oy = best
    total = bw * bh
    print(f"found at {ox},{oy} (expected {ex},{ey}): {matched} of {total}")
    sys.exit(0 if matched >= 0.99 * total else 1)


main()
