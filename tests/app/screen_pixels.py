"""Counts the pixels of a grid over the X screen that are not black.

Used by the end-to-end run: the screen is first painted white (--paint-root),
so a black screen afterwards means that the program's frames cover it (its
window has no background of its own that the server would paint).
usage: python3 screen_pixels.py [--paint-root]   (DISPLAY set)
       prints "<nonblack> <sampled>"
       python3 screen_pixels.py --at X Y
       prints the pixel's colour as RRGGBB (hex)
       python3 screen_pixels.py --digest X Y W H
       prints a digest of the rectangle's pixels (to tell whether it changed)
       python3 screen_pixels.py --wait-near X Y RRGGBB SECONDS
       reads the pixel again and again until it is within 12 of RRGGBB in
       each channel (exit 0) or SECONDS have passed (exit 1, printing the
       last colour seen); one process, so that a colour shown only a few
       seconds is caught however slowly new processes start
"""
import sys
import time

from e2e_x11 import Screen

screen = Screen()
if "--wait-near" in sys.argv:
    i = sys.argv.index("--wait-near")
    x, y, want, seconds = int(sys.argv[i + 1]), int(sys.argv[i + 2]), int(sys.argv[i + 3], 16), float(sys.argv[i + 4])
    until = time.monotonic() + seconds
    while True:
        seen = screen.grab(x, y, 1, 1)(0, 0)
        if all(abs(((seen >> s) & 255) - ((want >> s) & 255)) <= 12 for s in (0, 8, 16)):
            sys.exit(0)
        if time.monotonic() > until:
            print("%06X" % seen)
            sys.exit(1)
        time.sleep(0.05)
if "--paint-root" in sys.argv:
    screen.paint_white()
pixel = screen.grab()
if "--at" in sys.argv:
    i = sys.argv.index("--at")
    print("%06X" % pixel(int(sys.argv[i + 1]), int(sys.argv[i + 2])))
    sys.exit(0)
if "--digest" in sys.argv:
    import hashlib
    i = sys.argv.index("--digest")
    x0, y0, w, h = (int(v) for v in sys.argv[i + 1:i + 5])
    digest = hashlib.sha1()
    for y in range(y0, y0 + h):
        digest.update(bytes(str([pixel(x, y) for x in range(x0, x0 + w)]), "ascii"))
    print(digest.hexdigest())
    sys.exit(0)
sampled = nonblack = 0
for gy in range(24):
    for gx in range(32):
        x, y = gx * screen.width // 32 + 3, gy * screen.height // 24 + 5
        for dx in (0, 1):   # both phases of a one-pixel weave
            sampled += 1
            if pixel(x + dx, y):
                nonblack += 1
print(nonblack, sampled)
