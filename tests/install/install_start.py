#!/usr/bin/python3
# The installed application: `cmake --install BUILD --prefix P` into a fresh temporary
# prefix puts the program in P/bin, its resources in P/share/voka-control-dororav and a
# desktop entry in P/share/applications; the installed program, started from there in a
# fresh home, maps its main window and shows the licence agreement with the text of its
# resource file (so it found its resources): the agreement's picture is that of the
# program given the source's resources and not that of the program given none. Run
# inside a private D-Bus session (dbus-run-session) on a display, with xdotool and
# ImageMagick.
#
#   install_start.py CMAKE BUILD-DIR SOURCE-DIR
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

NAME = "voka-control-dororav"


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def wait(cond, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.2)
    return cond()


def find(node, test, out):
    """Every node below `node` that passes `test`."""
    try:
        if test(node):
            out.append(node)
        for child in node:
            if child is not None:
                find(child, test, out)
    except Exception:  # a node that went away meanwhile
        pass
    return out


def check_install(cmake, build, source, prefix):
    env = dict(os.environ)
    env.pop("DESTDIR", None)  # everything goes under the temporary prefix, nothing elsewhere
    run = subprocess.run([cmake, "--install", build, "--prefix", prefix], env=env, capture_output=True,
                         text=True, timeout=120)
    if run.returncode != 0:
        fail("cmake --install failed: " + run.stdout + run.stderr)
    with open(os.path.join(build, "install_manifest.txt")) as f:
        installed = [line for line in f.read().splitlines() if line]
    outside = [p for p in installed if not p.startswith(prefix + "/")]
    if outside:
        fail("installed outside the prefix: " + ", ".join(outside))

    exe = os.path.join(prefix, "bin", NAME)
    if not os.access(exe, os.X_OK):
        fail("no program in P/bin")
    share = os.path.join(prefix, "share", NAME)
    for resource in ["license.txt", "click_100ms_A.wav", "click_100ms_E.wav", "click_100ms_sel.wav",
                     "sel_safe_semi.png", "sel_semi_auto.png", "manuals/karvo-en.pdf",
                     "manuals/USB-Dromo_Manual_20161124.pdf", "manuals/QMR_Manual_20161124.pdf"]:
        with open(os.path.join(share, resource), "rb") as a, open(os.path.join(source, "resources", resource),
                                                                  "rb") as b:
            if a.read() != b.read():
                fail("the installed %s differs from the source's" % resource)
    if os.path.exists(os.path.join(share, "settings.ini")):
        fail("an acceptance marker was installed")

    desktop = os.path.join(prefix, "share", "applications", NAME + ".desktop")
    with open(desktop) as f:
        entry = f.read().splitlines()
    for line in ["[Desktop Entry]", "Type=Application", "Name=VOKA Control Dororav", 'Exec="%s"' % exe]:
        if line not in entry:
            fail("the desktop entry lacks %r: %r" % (line, entry))
    validate = shutil.which("desktop-file-validate")
    if validate:
        checked = subprocess.run([validate, desktop], capture_output=True, text=True)
        if checked.returncode != 0 or checked.stdout.strip():
            fail("desktop-file-validate: " + checked.stdout + checked.stderr)
    return exe, share


def start(exe, home, extra):
    """The program of `exe` in the fresh home `home`: the licence agreement is shown. No
    serial port is probed and the update check goes to a closed port."""
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               VOKA_SERIAL_PORTS=os.path.join(home, "no-such-tty"), VOKA_UPDATE_HOST="127.0.0.1:9",
               G_DEBUG="fatal-criticals")
    for name in ("VOKA_RESOURCES_DIR", "NO_AT_BRIDGE", "VOKA_TRACE"):
        env.pop(name, None)
    env.update(extra)
    err = open(os.path.join(home, "stderr.txt"), "w")
    try:
        return subprocess.Popen([exe], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=err)
    finally:
        err.close()


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def agreement_picture(process, path):
    """A picture of the shown licence agreement's window, taken once it has been drawn."""
    ids = []

    def shown():
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(process.pid), "--name",
                                "License Agreement"], capture_output=True, text=True)
        ids[:] = found.stdout.split()
        return bool(ids)

    if not wait(shown, 30):
        fail("no licence agreement window (%s)" % ("running" if process.poll() is None else "ended"))
    # Drawn: on a loaded machine the text may come some time after the window, so the
    # picture is taken again until two in a row, a second apart, are the same
    # (but for a blinking caret).
    time.sleep(2)
    previous = path + ".previous.png"
    deadline = time.monotonic() + 30
    while True:
        taken = subprocess.run(["import", "-window", ids[0], path], capture_output=True, text=True, timeout=30)
        if taken.returncode != 0:
            fail("import: " + taken.stderr)
        if os.path.exists(previous) and differing_pixels(previous, path) <= 300:  # a caret may blink
            break
        if time.monotonic() > deadline:
            fail("the licence agreement's window did not settle within 30 s")
        shutil.copyfile(path, previous)
        time.sleep(1)


def differing_pixels(a, b):
    run = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True, timeout=30)
    try:
        return int(float(run.stderr.split()[0]))
    except (ValueError, IndexError):
        fail("compare: " + run.stderr)


def main():
    cmake, build, source = sys.argv[1:4]
    prefix = tempfile.mkdtemp(prefix="voka-install-")
    scratch = tempfile.mkdtemp(prefix="voka-install-home-")
    homes = [os.path.join(scratch, name) for name in ("installed", "given", "none")]
    for h in homes:
        os.makedirs(h)
    empty = os.path.join(scratch, "empty")
    os.makedirs(empty)
    process = None
    try:
        exe, share = check_install(cmake, build, source, prefix)

        # The installed program, nothing pointing at the build's resources.
        process = start(exe, homes[0], {})
        err_path = os.path.join(homes[0], "stderr.txt")

        def last_words():
            with open(err_path) as f:
                return f.read().strip()

        app = []

        def found():
            app[:] = [a for a in pyatspi.Registry.getDesktop(0)
                      if a is not None and a.get_process_id() == process.pid]
            return bool(app)

        if not wait(found, 30):
            fail("the installed program did not appear (%s); standard error: %s"
                 % ("running" if process.poll() is None else "exit status %d" % process.poll(), last_words()))

        def frame(title):
            return find(app[0], lambda n: n.getRoleName() == "frame" and n.name == title, [])

        if not wait(lambda: frame("VOKA Control Dororav BETA v1.1") and
                    frame("VOKA Control Dororav License Agreement"), 30):
            fail("the main window or the licence agreement is missing; standard error: " + last_words())
        installed = os.path.join(scratch, "installed.png")
        agreement_picture(process, installed)
        words = last_words()
        if "could not be found" in words or "missing" in words.lower():
            fail("standard error names a missing resource: " + words)
        if process.poll() is not None:
            fail("the program ended: %d" % process.poll())
        stop(process)

        # The agreement's text is a resource: the installed program shows what the program
        # shows when given the source's resources, not what it shows without any.
        pictures = []
        for home, exe_run, extra in ((homes[1], os.path.join(build, NAME),
                                      {"VOKA_RESOURCES_DIR": os.path.join(source, "resources")}),
                                     (homes[2], exe, {"VOKA_RESOURCES_DIR": empty})):
            process = start(exe_run, home, extra)
            pictures.append(os.path.join(home, "agreement.png"))
            agreement_picture(process, pictures[-1])
            stop(process)
        same, other = differing_pixels(installed, pictures[0]), differing_pixels(installed, pictures[1])
        # A blinking caret may differ by a few pixels; another text by thousands.
        if same > 300:
            fail("the installed program's agreement differs from the resource's text (%d pixels)" % same)
        if other < 2000:
            fail("the agreement looks the same without resources (%d pixels differ)" % other)
        print("OK: installed under %s, started, licence text shown from %s (%d / %d pixels)"
              % (prefix, share, same, other))
    finally:
        if process is not None:
            stop(process)
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
