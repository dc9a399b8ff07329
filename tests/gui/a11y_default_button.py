#!/usr/bin/python3
# Save is the Configuration page's default button, as the accessibility tree of the
# running application shows it. Run inside a private D-Bus session (dbus-run-session)
# on a display: the application's accessibility bridge talks to that session's bus.
#
#   a11y_default_button.py APP-EXECUTABLE
#
# GTK keeps one default widget per window. While the keyboard focus is on another push
# button, that button takes Enter and the default shows on none; with the focus on any
# other control the default (Save) shows again.
import os
import subprocess
import sys
import tempfile
import time

import pyatspi


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def find(node, pred, out):
    try:
        if pred(node):
            out.append(node)
        for child in node:
            if child is not None:
                find(child, pred, out)
    except Exception:  # a node that went away meanwhile
        pass
    return out


def is_default(node):
    return node.getState().contains(pyatspi.STATE_IS_DEFAULT)


def wait(cond, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.1)
    return cond()


def main():
    exe = sys.argv[1]
    home = tempfile.mkdtemp(prefix="voka-a11y-")
    data = os.path.join(home, "data", "voka-control-dororav")
    os.makedirs(data)
    open(os.path.join(data, "settings.ini"), "w").close()  # licence already accepted
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               VOKA_SERIAL_PORTS=os.path.join(home, "no-such-tty"),
               VOKA_UPDATE_HOST="127.0.0.1:9", VOKA_TEST_PAGE="1")
    env.pop("NO_AT_BRIDGE", None)  # the bridge must be on
    err_path = os.path.join(home, "stderr.txt")
    with open(err_path, "w") as err:
        app_process = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=err)
    try:
        app = []

        def found():
            app[:] = [a for a in pyatspi.Registry.getDesktop(0)
                      if a is not None and a.get_process_id() == app_process.pid]
            return bool(app)

        if not wait(found, 20):
            status = app_process.poll()
            with open(err_path) as f:
                said = [line for line in f.read().splitlines() if line.strip()][-3:]
            fail("the application did not appear in the accessibility tree (%s); its last words: %s"
                 % ("still running" if status is None else "exit status %d" % status, " | ".join(said)))
        app = app[0]

        def button(name):
            hits = find(app, lambda n: n.getRoleName() == "push button" and n.name == name, [])
            return hits[0] if hits else None

        if not wait(lambda: button("\nSave\n") is not None, 10):
            fail("no Save button in the tree")
        save, read = button("\nSave\n"), button("\nRead\n")
        if not wait(lambda: save.getState().contains(pyatspi.STATE_SHOWING), 10):
            fail("the Configuration page is not showing")
        pushes = find(app, lambda n: n.getRoleName() == "push button", [])

        # Focus on a radio button of the page: Save is the default, and no other button is.
        radios = find(app, lambda n: n.getRoleName() == "radio button"
                      and n.getState().contains(pyatspi.STATE_SHOWING), [])
        if not radios:
            fail("no radio button showing")
        radios[0].queryComponent().grabFocus()
        if not wait(lambda: is_default(save), 5):
            fail("Save is not the default button")
        others = [repr(b.name) for b in pushes if b is not save and is_default(b)]
        if others:
            fail("other default buttons: " + ", ".join(others))

        # Focus on Read: GTK lends Enter to the focused button; Save is no longer shown as
        # the default, and Read does not claim it either.
        read.queryComponent().grabFocus()
        if not wait(lambda: not is_default(save), 5):
            fail("Save still shows as default while Read has the focus")
        if is_default(read):
            fail("Read became a default button")
        # Back on a non-button control: Save again.
        radios[0].queryComponent().grabFocus()
        if not wait(lambda: is_default(save), 5):
            fail("Save did not become the default again")
        print("OK: Save is the page's default button")
    finally:
        app_process.terminate()
        try:
            app_process.wait(10)
        except subprocess.TimeoutExpired:
            app_process.kill()
            app_process.wait()


if __name__ == "__main__":
    main()
