#!/usr/bin/python3
"""The whole tracker in a headless sway (run by wayland_session.sh --dbus): it picks the Wayland
backend, says so in one line, and stores one block per window focused in turn, with the client
and category its title and app id give.

Usage: wayland_tracker_test.py PATH_TO_orbanel_tracker
"""
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "support"))
from waiting import wait_for  # noqa: E402

PROGRAM = os.path.realpath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
HERE = os.path.dirname(os.path.realpath(__file__))
WATCHER = os.path.join(HERE, "..", "..", "shell", "sni_watcher.py")
APP_DIR = "com.vestrahold.tracker"
# Long enough for at least two 3-second samples of each window.
DWELL = 7.5


def swaymsg(*args):
    return subprocess.run(["swaymsg", *args], capture_output=True, text=True, timeout=10).returncode == 0


def focused_app_id():
    tree = subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True, timeout=10).stdout
    import json

    def walk(node):
        if node.get("focused"):
            return node.get("app_id")
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            found = walk(child)
            if found is not None:
                return found
        return None

    return walk(json.loads(tree))


class TrackerOnSway(unittest.TestCase):
    def setUp(self):
        if not PROGRAM or not os.environ.get("SWAYSOCK"):
            self.skipTest("needs the program's path and wayland_session.sh --dbus")
        self.children = []
        self.data = os.path.join(os.environ["XDG_DATA_HOME"], APP_DIR)

    def tearDown(self):
        for child in reversed(self.children):
            if child.poll() is None:
                os.killpg(child.pid, signal.SIGTERM)
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(child.pid, signal.SIGKILL)
                    child.wait()

    def start(self, argv, **kwargs):
        child = subprocess.Popen(argv, start_new_session=True, stdin=subprocess.DEVNULL, **kwargs)
        self.children.append(child)
        return child

    def open_window(self, app_id, title):
        self.start(["foot", "--log-level=error", "--title", title, "--app-id", app_id, "sh", "-c", "cat >/dev/null"])
        self.assertTrue(wait_for(lambda: swaymsg(f'[app_id="{app_id}"]', "focus"), 15), f"sway never showed {app_id}")

    def focus(self, app_id):
        self.assertTrue(swaymsg(f'[app_id="{app_id}"]', "focus"))
        self.assertEqual(wait_for(lambda: focused_app_id() == app_id, 5), True)

    def stored(self):
        db = os.path.join(self.data, "tracker.db")
        if not os.path.isfile(db):
            return []
        with sqlite3.connect(db) as conn:
            return conn.execute(
                "SELECT app_name, window_title, category, client_id, duration_seconds, is_idle FROM activities "
                "ORDER BY timestamp_start").fetchall()

    def test_blocks_for_the_windows_focused_in_turn(self):
        # The tracker's own window must not take the focus when it appears.
        swaymsg('no_focus [title="^Orbanel Tracker$"]')
        self.start(["/usr/bin/python3", WATCHER])
        self.open_window("code", "landing.tsx - casa lumbre")
        self.open_window("thunderbird", "Reserva Verdemar - Inbox")
        self.open_window("org.gnome.Nautilus", "Descargas")

        log = tempfile.TemporaryFile(mode="w+")
        self.start([PROGRAM], stdout=subprocess.DEVNULL, stderr=log)
        self.assertTrue(wait_for(lambda: os.path.isfile(os.path.join(self.data, "tracker.db")), 60),
                        "the tracker did not open its store")
        time.sleep(3)  # the window process shows its window meanwhile

        self.focus("code")
        time.sleep(DWELL)
        self.focus("thunderbird")
        time.sleep(DWELL)
        self.focus("org.gnome.Nautilus")

        def both():
            apps = [row[0] for row in self.stored()]
            return "code" in apps and "thunderbird" in apps
        self.assertTrue(wait_for(both, 20), f"stored: {self.stored()}")
        rows = [row for row in self.stored() if row[0] in ("code", "thunderbird")]
        self.assertEqual([row[:4] for row in rows], [
            ("code", "landing.tsx - casa lumbre", "development", "casa-lumbre"),
            ("thunderbird", "Reserva Verdemar - Inbox", "email", "verdemar-hoteles"),
        ])
        for row in rows:
            self.assertGreaterEqual(row[4], 3)
            self.assertLessEqual(row[4], DWELL + 4)
            self.assertEqual(row[5], 0)
        # Nothing but the windows focused in turn since start-up: the one in front when the
        # tracker started (kept when it stayed 3 s or more), then the two.
        apps = [row[0] for row in self.stored()]
        self.assertIn(apps, (["org.gnome.Nautilus", "code", "thunderbird"], ["code", "thunderbird"]))

        log.seek(0)
        lines = log.read().splitlines()
        wayland = os.environ["WAYLAND_DISPLAY"]
        self.assertIn(f"[platform] Wayland backend: WAYLAND_DISPLAY is {wayland}", lines)
        self.assertEqual([line for line in lines if line.startswith("[platform]")],
                         [f"[platform] Wayland backend: WAYLAND_DISPLAY is {wayland}"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
