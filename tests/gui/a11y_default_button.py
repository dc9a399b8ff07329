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
import sys

import pyatspi

from a11y_app import App, fail, wait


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


def main():
    started = App(sys.argv[1], "voka-a11y-", {"VOKA_TEST_PAGE": "1"})
    try:
        app = started.find_in_tree()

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
        started.end()

if __name__ == "__main__":
    main()
