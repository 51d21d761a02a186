"""The X screen as the end-to-end runs read it, through libX11 (DISPLAY set).

usage from Python:  from e2e_x11 import open_display, Screen
"""
import ctypes
import ctypes.util
import sys

ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


def _library():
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
    return x11


x11 = _library()


def open_display():
    """The display of DISPLAY; ends the run when there is none."""
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    return display


class Screen:
    """The default screen's root window: its size, its pixels, its background."""

    def __init__(self):
        self.display = open_display()
        number = x11.XDefaultScreen(self.display)
        self.root = x11.XRootWindow(self.display, number)
        self.width = x11.XDisplayWidth(self.display, number)
        self.height = x11.XDisplayHeight(self.display, number)

    def paint_white(self):
        x11.XSetWindowBackground(self.display, self.root, 0xFFFFFF)
        x11.XClearWindow(self.display, self.root)
        x11.XSync(self.display, 0)

    def grab(self, x=0, y=0, w=None, h=None):
        """The pixels of the rectangle (the whole screen by default), as a
        function (x, y) -> 0xRRGGBB of coordinates inside it."""
        image = x11.XGetImage(self.display, self.root, x, y, w or self.width, h or self.height,
                              ALL_PLANES, ZPIXMAP)
        if not image:
            sys.exit("cannot read the screen")
        return lambda px, py: x11.XGetPixel(image, px, py) & 0xFFFFFF
