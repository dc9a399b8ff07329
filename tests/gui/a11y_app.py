# What the accessibility tests share: the application started with its bridge on, in a
# home of its own, and found in the accessibility tree as a screen reader finds it.
import os
import subprocess
import sys
import tempfile
import time

import pyatspi


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def wait(cond, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.1)
    return cond()


class App:
    """The application of `exe`, its licence already accepted, no serial port probed and
    its update check sent to a closed port; `extra` adds to its environment. Its standard
    error goes to `err_path`."""

    def __init__(self, exe, prefix, extra=None):
        home = tempfile.mkdtemp(prefix=prefix)
        data = os.path.join(home, "data", "voka-control-dororav")
        os.makedirs(data)
        open(os.path.join(data, "settings.ini"), "w").close()
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   VOKA_SERIAL_PORTS=os.path.join(home, "no-such-tty"),
                   VOKA_UPDATE_HOST="127.0.0.1:9", **(extra or {}))
        env.pop("NO_AT_BRIDGE", None)  # the bridge must be on
        self.err_path = os.path.join(home, "stderr.txt")
        with open(self.err_path, "w") as err:
            self.process = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=err)

    def last_words(self, count=3):
        with open(self.err_path) as f:
            return [line for line in f.read().splitlines() if line.strip()][-count:]

    def find_in_tree(self, seconds=20):
        """The application's node of the accessibility tree; fails the test without it."""
        app = []

        def found():
            app[:] = [a for a in pyatspi.Registry.getDesktop(0)
                      if a is not None and a.get_process_id() == self.process.pid]
            return bool(app)

        if not wait(found, seconds):
            status = self.process.poll()
            fail("the application did not appear in the accessibility tree (%s); its last words: %s"
                 % ("still running" if status is None else "exit status %d" % status,
                    " | ".join(self.last_words())))
        return app[0]

    def end(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
