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
"""
import ctypes
import ctypes.util
import sys

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
x11.XRootWindow.restype = ctypes.c_ulong
x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
x11.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
screen = x11.XDefaultScreen(display)
root = x11.XRootWindow(display, screen)
width, height = x11.XDisplayWidth(display, screen), x11.XDisplayHeight(display, screen)
if "--paint-root" in sys.argv:
    x11.XSetWindowBackground(display, root, 0xFFFFFF)
    x11.XClearWindow(display, root)
    x11.XSync(display, 0)
ZPIXMAP = 2
image = x11.XGetImage(display, root, 0, 0, width, height, 0xFFFFFFFF, ZPIXMAP)
if not image:
    sys.exit("cannot read the screen")
if "--at" in sys.argv:
    i = sys.argv.index("--at")
    print("%06X" % (x11.XGetPixel(image, int(sys.argv[i + 1]), int(sys.argv[i + 2])) & 0xFFFFFF))
    sys.exit(0)
if "--digest" in sys.argv:
    import hashlib
    i = sys.argv.index("--digest")
    x0, y0, w, h = (int(v) for v in sys.argv[i + 1:i + 5])
    digest = hashlib.sha1()
    for y in range(y0, y0 + h):
        digest.update(bytes(str([x11.XGetPixel(image, x, y) & 0xFFFFFF for x in range(x0, x0 + w)]), "ascii"))
    print(digest.hexdigest())
    sys.exit(0)
sampled = nonblack = 0
for gy in range(24):
    for gx in range(32):
        x, y = gx * width // 32 + 3, gy * height // 24 + 5
        for dx in (0, 1):   # both phases of a one-pixel weave
            sampled += 1
            if x11.XGetPixel(image, x + dx, y) & 0xFFFFFF:
                nonblack += 1
print(nonblack, sampled)
