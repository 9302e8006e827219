"""What the GNOME Shell and KWin tests share (run by desktop_user_session.sh): the real tracker
started in the desktop, the page's messages through page_stand_in.py, windows with known titles,
the blocks the tracker stored, and the one check both desktops must pass.

A test that cannot start its desktop says why in one line and ends with status 77 (skipped)."""
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.realpath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from files import read  # noqa: E402
from waiting import wait_for  # noqa: E402

APP_DIR = "com.vestrahold.tracker"
ROOT = os.environ.get("ORBANEL_SESSION_ROOT", "")
TRACKER = os.environ.get("ORBANEL_TRACKER", "")
# Long enough for at least two 3-second samples of each window.
DWELL = 7.5
# Two windows whose titles and application ids the agency's rules classify.
CODE = ("code", "landing.tsx - casa lumbre")
MAIL = ("thunderbird", "Reserva Verdemar - Inbox")


def skip(reason):
    print(f"SKIP: {reason}", file=sys.stderr)
    sys.exit(77)


def main(test_class, start_desktop):
    """Runs the test class once `start_desktop()` has the desktop up; it returns the reason it
    could not, or None."""
    if not ROOT or not TRACKER:
        skip("run me through desktop_user_session.sh")
    try:
        reason = start_desktop()
        if not reason:
            tests = unittest.TestLoader().loadTestsFromTestCase(test_class)
            result = unittest.TextTestRunner(verbosity=2).run(tests)
    finally:
        Children.stop_all()
    if reason:
        skip(reason)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)


class Children:
    """Every process a test starts, each in a process group of its own, ended in reverse order."""
    started = []

    @classmethod
    def start(cls, argv, **kwargs):
        child = subprocess.Popen(argv, start_new_session=True, stdin=subprocess.DEVNULL, **kwargs)
        cls.started.append(child)
        return child

    @classmethod
    def stop(cls, child, timeout=15):
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGTERM)
            try:
                child.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()
        if child in cls.started:
            cls.started.remove(child)

    @classmethod
    def stop_all(cls):
        for child in reversed(list(cls.started)):
            cls.stop(child)


def bus_call(dest, path, method, *args, signature=None, timeout=10):
    """Calls `method` ("interface.Name") on the session bus; its answer as a tuple, or None when
    the call fails (nobody owns `dest` yet, for one)."""
    from gi.repository import Gio, GLib
    interface, name = method.rsplit(".", 1)
    parameters = GLib.Variant(signature or "(" + "s" * len(args) + ")", args) if args else None
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        return bus.call_sync(dest, path, interface, name, parameters, None, Gio.DBusCallFlags.NONE, timeout * 1000,
                             None).unpack()
    except GLib.Error:
        return None


def log_file(name):
    return open(os.path.join(ROOT, name), "w")


def open_window(app_id, title, env):
    Children.start(["/usr/bin/python3", os.path.join(HERE, "titled_window.py"), app_id, title], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Tracker:
    """The real tracker in the desktop, and its page: `call` posts a message as the page's bridge
    does and returns the answer, {"ok": ..., "value": ...}."""
    next_id = 1

    def __init__(self, env):
        fifo = os.path.join(ROOT, "page-in")
        if not os.path.exists(fifo):
            os.mkfifo(fifo, 0o600)
        self.answers = os.path.join(ROOT, "page-out")
        self.log = tempfile.TemporaryFile(mode="w+")
        self.process = Children.start([TRACKER], env=env, stdout=subprocess.DEVNULL, stderr=self.log)
        self.data = os.path.join(env["XDG_DATA_HOME"], APP_DIR)
        self.page = os.open(fifo, os.O_WRONLY)  # waits until the window program reads

    def call(self, cmd, timeout=20):
        message_id = Tracker.next_id
        Tracker.next_id += 1
        os.write(self.page, (json.dumps({"id": message_id, "cmd": cmd}) + "\n").encode())

        def answer():
            for line in read(self.answers).splitlines():
                if line.strip() and json.loads(line)["id"] == message_id:
                    return json.loads(line)
            return None
        found = wait_for(answer, timeout)
        if not found:
            raise AssertionError(f"the tracker did not answer {cmd}; its log: {self.lines()}")
        return {"ok": found["ok"], "value": found["value"]}

    def stored(self):
        db = os.path.join(self.data, "tracker.db")
        if not os.path.isfile(db):
            return []
        with sqlite3.connect(db, timeout=10) as conn:
            return conn.execute(
                "SELECT app_name, window_title, category, client_id, duration_seconds, is_idle FROM activities "
                "ORDER BY timestamp_start").fetchall()

    def lines(self):
        self.log.seek(0)
        return self.log.read().splitlines()

    def stop(self):
        os.close(self.page)
        Children.stop(self.process)


class FocusedInTurn(unittest.TestCase):
    """The check both desktops pass: with the add-on in place, the tracker stores one block per
    window focused in turn, with the client and category its title and application id give.
    Subclasses start the tracker and give `focus(title)`, which returns once the desktop says
    that window has the focus."""

    def focus(self, title):
        raise NotImplementedError

    def assert_blocks_for_windows_focused_in_turn(self, tracker):
        self.assertTrue(wait_for(lambda: os.path.isfile(os.path.join(tracker.data, "tracker.db")), 60),
                        f"the tracker did not open its store; its log: {tracker.lines()}")
        time.sleep(3)
        self.focus(CODE[1])
        time.sleep(DWELL)
        self.focus(MAIL[1])
        time.sleep(DWELL)
        self.focus(CODE[1])

        def both():
            return [row[0] for row in tracker.stored()][-2:] == [CODE[0], MAIL[0]]
        self.assertTrue(wait_for(both, 20), f"stored: {tracker.stored()}; the tracker's log: {tracker.lines()}")
        rows = tracker.stored()
        # The window in front when the tracker started (kept when it stayed 3 s or more), then the two.
        self.assertIn([row[0] for row in rows], ([MAIL[0], CODE[0], MAIL[0]], [CODE[0], MAIL[0]]), rows)
        self.assertEqual([row[:4] for row in rows[-2:]], [
            (*CODE, "development", "casa-lumbre"),
            (*MAIL, "email", "verdemar-hoteles"),
        ])
        for row in rows[-2:]:
            self.assertGreaterEqual(row[4], 3)
            self.assertLessEqual(row[4], DWELL + 4)
            self.assertEqual(row[5], 0)
