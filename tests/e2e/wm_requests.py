"""Requests to the window manager about a window, as a taskbar, a pager or a key binding sends
them (EWMH client messages through libX11, which xdotool does not all offer)."""
import ctypes
import os
import re
import subprocess

_x = ctypes.CDLL("libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XInternAtom.restype = ctypes.c_ulong
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                          ctypes.POINTER(_Event)]
_x.XFlush.argtypes = [ctypes.c_void_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]


def request(window, message, *data):
    """Sends a client message about `window` (an id as xdotool prints it) to the root window."""
    display = _x.XOpenDisplay(os.environ["DISPLAY"].encode())
    if not display:
        raise AssertionError("no X display")
    try:
        ev = _Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.send_event = 1
        ev.xclient.window = int(window)
        ev.xclient.message_type = _x.XInternAtom(display, message.encode(), 0)
        ev.xclient.format = 32
        for i, d in enumerate(data):
            ev.xclient.data[i] = _x.XInternAtom(display, d.encode(), 0) if isinstance(d, str) else d
        mask = (1 << 19) | (1 << 20)  # SubstructureNotify, SubstructureRedirect
        _x.XSendEvent(display, _x.XDefaultRootWindow(display), 0, mask, ctypes.byref(ev))
        _x.XFlush(display)
    finally:
        _x.XCloseDisplay(display)


def ask_full_screen(window):
    request(window, "_NET_WM_STATE", 1, "_NET_WM_STATE_FULLSCREEN", 0, 1)


def ask_maximise(window):
    request(window, "_NET_WM_STATE", 1, "_NET_WM_STATE_MAXIMIZED_VERT",
            "_NET_WM_STATE_MAXIMIZED_HORZ", 1)


def ask_minimise(window):
    request(window, "WM_CHANGE_STATE", 3)  # IconicState


def states(window):
    """The window's _NET_WM_STATE atoms, and "Iconic" while its WM_STATE says so."""
    out = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE", "WM_STATE"],
                         capture_output=True, text=True, timeout=30).stdout
    found = set(re.findall(r"_NET_WM_STATE_[A-Z_]+", out))
    if re.search(r"window state: Iconic", out):
        found.add("Iconic")
    return found
