#!/usr/bin/python3
# Closing the main window after an assistive technology has read its accessibility tree
# ends the application cleanly: exit status 0 and no toolkit warning on standard error
# (GLib's criticals are made fatal, so one would end the process with a signal). Run
# inside a private D-Bus session (dbus-run-session) on a display.
#
#   a11y_close.py APP-EXECUTABLE
import ctypes
import subprocess
import sys

from a11y_app import App, fail, wait


def walk(node, out):
    """Every node below `node`, each asked for its name and states as a screen reader does."""
    try:
        node.name
        node.getState()
        out.append(node)
        for child in node:
            if child is not None:
                walk(child, out)
    except Exception:  # a node that went away meanwhile
        pass
    return out


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(window):
    """What a window manager sends when the window's close button is pressed."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(None)
    if not d:
        fail("no display")
    ev = XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = window
    ev.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, window, 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)


def main():
    started = App(sys.argv[1], "voka-a11y-close-", {"G_DEBUG": "fatal-criticals"})
    app_process, err_path = started.process, started.err_path
    try:
        app = started.find_in_tree()
        # The three pages of the main notebook and the two of each firmware source
        # notebook are in the tree once it is read.
        if not wait(lambda: len([n for n in walk(app, []) if n.getRoleName() == "page tab"]) >= 7, 10):
            fail("the notebook pages are not in the tree")
        # The tree can be complete before the window is mapped: wait for it on the display.
        ids = []

        def shown():
            ids[:] = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(app_process.pid),
                                     "--name", "BETA v1.1"], capture_output=True, text=True).stdout.split()
            return bool(ids)

        if not wait(shown, 10):
            fail("no main window on the display")
        request_close(int(ids[0]))
        try:
            status = app_process.wait(15)
        except subprocess.TimeoutExpired:
            fail("the application did not end after its window was closed")
        with open(err_path) as f:
            errors = [line for line in f.read().splitlines() if "CRITICAL" in line or "WARNING" in line]
        if status != 0:
            fail("exit status %d; %s" % (status, " | ".join(errors)))
        if errors:
            fail("toolkit warnings on close: " + " | ".join(errors))
        print("OK: the window closes without toolkit warnings")
    finally:
        if app_process.poll() is None:
            app_process.kill()
            app_process.wait()


if __name__ == "__main__":
    main()
