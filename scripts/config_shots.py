#!/usr/bin/python3
# Screenshots of the Configuration page with a simulated unit: after Read, after
# Default Settings, in safe mode (CYCLE DETECTION OFF) and with AUG MODE ON. The
# application is driven through its accessibility tree, as a user's clicks would.
# Called by scripts/screenshots.sh inside a virtual display and a private D-Bus session.
#
#   config_shots.py APP-EXECUTABLE KARVO-SIM OUT-DIR
import os
import subprocess
import sys
import tempfile
import time

import pyatspi


def find(node, pred, out):
    try:
        if pred(node):
            out.append(node)
        for child in node:
            if child is not None:
                find(child, pred, out)
    except Exception:
        pass
    return out


def wait(cond, seconds):
    end = time.time() + seconds
    while time.time() < end:
        try:
            if cond():
                return True
        except Exception:
            pass
        time.sleep(0.2)
    return False


def main():
    exe, sim_exe, out = sys.argv[1], sys.argv[2], sys.argv[3]
    home = tempfile.mkdtemp(prefix="voka-shots-")
    data = os.path.join(home, "data", "voka-control-dororav")
    os.makedirs(data)
    open(os.path.join(data, "settings.ini"), "w").close()
    link = os.path.join(home, "karvo-line")
    sim = subprocess.Popen([sim_exe, "--link", link, "--eeprom-file", os.path.join(home, "eeprom.txt")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait(lambda: os.path.exists(link), 10)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), VOKA_SERIAL_PORTS=link,
               VOKA_UPDATE_HOST="127.0.0.1:9", VOKA_TEST_PAGE="1")
    env.pop("NO_AT_BRIDGE", None)
    app_process = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        apps = []
        if not wait(lambda: apps.extend(a for a in pyatspi.Registry.getDesktop(0)
                                        if a is not None and a.get_process_id() == app_process.pid) or apps, 20):
            sys.exit("the application did not appear in the accessibility tree")
        app = apps[0]

        def label(text):
            return find(app, lambda n: n.getRoleName() == "label" and n.name == text, [])

        def click_button(name):
            find(app, lambda n: n.getRoleName() == "push button" and n.name == name, [])[0].queryAction().doAction(0)

        def click_radio(box, item):
            hits = find(app, lambda n: n.getRoleName() == "radio button" and n.name.strip() == item
                        and n.parent is not None and n.parent.parent is not None and n.parent.parent.name == box, [])
            hits[0].queryAction().doAction(0)

        def shot(name):
            time.sleep(1.0)
            wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "BETA v1.1"],
                                 capture_output=True, text=True).stdout.split()
            subprocess.run(["import", "-window", wid[0], os.path.join(out, name)], check=True)
            print(os.path.join(out, name))

        if not wait(lambda: label("KARVO"), 30):
            sys.exit("the unit did not connect")
        time.sleep(1.0)
        click_button("\nRead\n")
        wait(lambda: label("Configuration read successfully."), 10)
        shot("config-after-read.png")
        click_button("Default\nSettings")
        wait(lambda: label("Default settings loaded - press Save to confirm changes."), 10)
        shot("config-after-default-settings.png")
        click_radio("CYCLE DETECTION", "OFF")
        shot("config-safe-mode.png")
        click_radio("CYCLE DETECTION", "ON")
        click_radio("AUG MODE", "ON")
        shot("config-aug-on.png")
    finally:
        app_process.terminate()
        sim.terminate()
        for p in (app_process, sim):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


if __name__ == "__main__":
    main()
