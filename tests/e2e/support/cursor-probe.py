#!/usr/bin/env python3
"""A window on $DISPLAY that shows the theme's "left_ptr", with the pointer on it.

Each line read from stdin is answered on stdout with one JSON line:
- "read": the cursor the X server shows right now, {"width", "height", "xhot", "yhot", "name",
  "centre"} (centre: the ARGB pixel in the middle). The server reports an animated cursor as its
  1x1 container, not as the frame on screen.
- "file <path>": the images of an Xcursor file, [{"size", "width", "height", "xhot", "yhot",
  "delay", "centre", "opaque"}] (opaque: how many pixels are not transparent), or null.
Only the system's Xlib, Xfixes and Xcursor libraries are needed (through ctypes).
"""
import ctypes
import ctypes.util
import json
import sys

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes"))
xcursor = ctypes.CDLL(ctypes.util.find_library("Xcursor"))


class CursorImage(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_short), ("y", ctypes.c_short),
        ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
        ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
        ("cursor_serial", ctypes.c_ulong),
        ("pixels", ctypes.POINTER(ctypes.c_ulong)),
        ("atom", ctypes.c_ulong),
        ("name", ctypes.c_char_p),
    ]


class XcursorImage(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_uint), ("size", ctypes.c_uint),
        ("width", ctypes.c_uint), ("height", ctypes.c_uint),
        ("xhot", ctypes.c_uint), ("yhot", ctypes.c_uint),
        ("delay", ctypes.c_uint), ("pixels", ctypes.POINTER(ctypes.c_uint)),
    ]


class XcursorImages(ctypes.Structure):
    _fields_ = [
        ("nimage", ctypes.c_int), ("images", ctypes.POINTER(ctypes.POINTER(XcursorImage))),
        ("name", ctypes.c_char_p),
    ]


x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                    ctypes.c_ulong]
x11.XDefineCursor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                             ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
xcursor.XcursorLibraryLoadCursor.restype = ctypes.c_ulong
xcursor.XcursorLibraryLoadCursor.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
xcursor.XcursorFilenameLoadAllImages.restype = ctypes.POINTER(XcursorImages)
xcursor.XcursorFilenameLoadAllImages.argtypes = [ctypes.c_char_p]
xcursor.XcursorImagesDestroy.argtypes = [ctypes.POINTER(XcursorImages)]
xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
root = x11.XDefaultRootWindow(display)
# A window over the whole top-left of the screen, above the app's windows.
window = x11.XCreateSimpleWindow(display, root, 0, 0, 400, 400, 0, 0, 0)
arrow = xcursor.XcursorLibraryLoadCursor(display, b"left_ptr")
if not arrow:
    sys.exit("no left_ptr in the cursor theme")
x11.XDefineCursor(display, window, arrow)
x11.XMapRaised(display, window)
x11.XSync(display, 0)


def shown():
    x11.XRaiseWindow(display, window)  # above any window the app opened since
    x11.XWarpPointer(display, 0, window, 0, 0, 0, 0, 200, 200)
    x11.XSync(display, 0)
    p = xfixes.XFixesGetCursorImage(display)
    if not p:
        return None
    image = p.contents
    centre = image.pixels[(image.height // 2) * image.width + image.width // 2] & 0xFFFFFFFF
    out = {
        "width": image.width, "height": image.height, "xhot": image.xhot, "yhot": image.yhot,
        "name": (image.name or b"").decode(), "centre": centre,
    }
    x11.XFree(p)
    return out


def file_images(path):
    p = xcursor.XcursorFilenameLoadAllImages(path.encode())
    if not p:
        return None
    out = []
    for i in range(p.contents.nimage):
        image = p.contents.images[i].contents
        count = image.width * image.height
        pixels = image.pixels[:count]
        out.append({
            "size": image.size, "width": image.width, "height": image.height,
            "xhot": image.xhot, "yhot": image.yhot, "delay": image.delay,
            "centre": pixels[(image.height // 2) * image.width + image.width // 2],
            "opaque": sum(1 for px in pixels if px >> 24),
        })
    xcursor.XcursorImagesDestroy(p)
    return out


print(json.dumps({"ready": True}), flush=True)
for line in sys.stdin:
    line = line.rstrip("\n")
    answer = file_images(line[5:]) if line.startswith("file ") else shown()
    print(json.dumps(answer), flush=True)
