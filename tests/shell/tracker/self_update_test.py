#!/usr/bin/python3
"""The self-update end to end, on a private desktop (run by desktop_session.sh --display --keyring):
this build installed as version N from the release's install rules, the same program under the
next version packed and signed as N+1 with a throw-away minisign key, served by the real agency
server from its --releases folder. The program, connected to that server and given the key and the
server in its install's updater settings, finds N+1 at start, installs it and restarts into it:
the same process now runs N+1 from the same folder with the folder's mode, the previous install is
gone once N+1 has started, the store and settings are as they were, and the desktop's menu entry
starts the install's program.

Usage: self_update_test.py BUILD_DIR PATH_TO_orbanel_tracker_next PATH_TO_orbanel_server
"""
import base64
import datetime
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "support"))
import runner  # noqa: E402
from files import read  # noqa: E402
from waiting import wait_for  # noqa: E402

SERVER = os.path.realpath(sys.argv.pop(3)) if len(sys.argv) > 3 else None
NEXT = os.path.realpath(sys.argv.pop(2)) if len(sys.argv) > 2 else None
BUILD = os.path.realpath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
APP_DIR = "com.vestrahold.tracker"
with open(os.path.join(ROOT, "ui", "package.json")) as f:
    VERSION = json.load(f)["version"]
major, minor, patch = VERSION.split(".")
NEXT_VERSION = f"{major}.{minor}.{int(patch) + 1}"
ARCHIVE = f"orbanel-tracker-{NEXT_VERSION}-linux-x86_64.tar.gz"


def processes_under(folder):
    """The processes whose program lives under `folder` (the installs this test made)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe").startswith(folder + "/"):
                    found.append(int(entry))
            except OSError:
                pass
    return found


def same_file(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


@unittest.skipIf(not BUILD or not NEXT or not SERVER or not os.environ.get("DISPLAY") or not shutil.which("minisign"),
                 "needs the build, both programs, minisign and desktop_session.sh --display --keyring")
class SelfUpdate(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="orbanel-update-")
        self.apps = os.path.join(self.work, "apps")
        self.root = os.path.join(self.apps, "orbanel")
        self.program = os.path.join(self.root, "bin", "orbanel_tracker")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", self.root], check=True, capture_output=True,
                       timeout=120)
        os.chmod(self.root, 0o755)
        with open(self.program, "rb") as f:
            real_page = b"Instalar y reiniciar" in f.read()
        if not real_page:
            self.skipTest("the packed page is the stand-in page, not the built one")

        self.releases = os.path.join(self.work, "releases")
        os.mkdir(self.releases)
        key, public = os.path.join(self.work, "key.sec"), os.path.join(self.work, "key.pub")
        subprocess.run(["minisign", "-G", "-W", "-s", key, "-p", public], check=True, capture_output=True, timeout=30)
        self.key = key
        with open(public, "rb") as f:
            self.public_key = base64.b64encode(f.read()).decode()

        server_dir = os.path.join(self.work, "server")
        added = subprocess.run([SERVER, "add-member", "--data", server_dir, "Marta Olivares", "--admin"],
                               capture_output=True, text=True, timeout=60, check=True)
        token = added.stdout.strip().splitlines()[-1]
        self.server_log = os.path.join(self.work, "serve.err")
        self.server_err = open(self.server_log, "w")
        self.server = subprocess.Popen([SERVER, "serve", "--data", server_dir, "--listen", "127.0.0.1:0",
                                        "--releases", self.releases], stdout=subprocess.PIPE, stderr=self.server_err,
                                       text=True)
        match = re.search(r"listening on (http://\S+)", self.server.stdout.readline())
        self.assertTrue(match, "the server did not start")
        self.url = match.group(1)

        # A connected device: the page takes the token over into the keyring at its first start.
        self.data = os.path.join(os.environ["XDG_DATA_HOME"], APP_DIR)
        os.makedirs(self.data, exist_ok=True)
        with open(os.path.join(self.data, "tracker-settings.json"), "w") as f:
            json.dump({"apiUrl": self.url, "deviceToken": token}, f)
        self.tracker = None

    def tearDown(self):
        for pid in processes_under(self.work):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.tracker:
            self.tracker.wait(10)
        if getattr(self, "server", None):
            self.server.terminate()
            self.server.wait(10)
            self.server.stdout.close()
            self.server_err.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def publish(self, program):
        """N+1: this install with `program` as its tracker, packed as the release is, signed, and
        described with the bare file name and no signature (the server fills in both)."""
        stage = os.path.join(self.work, "next")
        shutil.copytree(self.root, stage, symlinks=True)
        shutil.copy2(program, os.path.join(stage, "bin", "orbanel_tracker"))
        archive = os.path.join(self.releases, ARCHIVE)
        with tarfile.open(archive, "w:gz") as tar:
            for name in sorted(os.listdir(stage)):
                tar.add(os.path.join(stage, name), arcname=name)
        subprocess.run(["minisign", "-S", "-s", self.key, "-m", archive, "-x", archive + ".minisig",
                        "-t", f"timestamp:{int(time.time())} file:{ARCHIVE} version:{NEXT_VERSION}"],
                       check=True, capture_output=True, timeout=60)
        with open(os.path.join(self.releases, f"{NEXT_VERSION}.json"), "w") as f:
            json.dump({"version": NEXT_VERSION, "notes": "test release",
                       "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
                       "platforms": {"linux-x86_64": {"url": ARCHIVE}}}, f)

    def menu_entry(self):
        return os.path.join(os.environ["XDG_DATA_HOME"], "applications", f"{APP_DIR}.desktop")

    def assert_menu_entry_starts_the_install(self):
        icon = os.path.join(self.root, "share", "icons", "hicolor", "256x256", "apps", f"{APP_DIR}.png")
        lines = read(self.menu_entry()).splitlines()
        self.assertIn(f"Exec={self.program}", lines)
        self.assertIn(f"Icon={icon}", lines)
        self.assertTrue(os.path.isfile(icon))

    def write_updater_settings(self):
        path = os.path.join(self.root, "share", "orbanel-tracker", "updater.json")
        with open(path, "w") as f:
            json.dump({"publicKey": self.public_key,
                       "endpoint": f"{self.url}/api/updater/{{{{target}}}}/{{{{arch}}}}/{{{{current_version}}}}"}, f)

    def updater_args(self):
        return [f"--updater-endpoint={self.url}/api/updater/{{{{target}}}}/{{{{arch}}}}/{{{{current_version}}}}",
                f"--updater-key={self.public_key}"]

    def start(self, log, *args):
        self.log = os.path.join(self.work, log)
        with open(self.log, "w") as err:
            self.tracker = subprocess.Popen([self.program, *args], stdout=subprocess.DEVNULL, stderr=err)

    def stop(self):
        self.tracker.terminate()
        self.tracker.wait(30)
        self.tracker = None
        self.assertTrue(wait_for(lambda: not processes_under(self.work), 20), "the window did not end")

    def test_installs_the_next_version_and_restarts_into_it_with_store_and_settings_intact(self):
        # Without a key the program never updates, and says so once.
        self.start("first.err")
        off = "[updater] no public key is configured: updates are off"
        self.assertTrue(wait_for(lambda: off in read(self.log), 180),
                        f"the first start did not check for updates: {read(self.log)[-2000:]}")
        db = os.path.join(self.data, "tracker.db")
        with sqlite3.connect(db, timeout=10) as conn:
            conn.execute("INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, "
                         "window_title, category) VALUES ('kept', '2026-01-05T09:00:00+00:00', "
                         "'2026-01-05T10:00:00+00:00', 3600, 'Code', 'kept.cpp', 'development')")
        # Its first start put it in the desktop's menu.
        self.assertTrue(wait_for(lambda: os.path.exists(self.menu_entry()), 30), read(self.log)[-2000:])
        self.assert_menu_entry_starts_the_install()
        self.stop()
        self.assertEqual(read(self.log).count(off), 1)
        installed = sorted(os.listdir(self.root))

        # The agency's key and server, once, in the install (and so in the release made from it);
        # an entry left by the install at an earlier place is brought up to date.
        self.write_updater_settings()
        with open(self.menu_entry(), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Orbanel Tracker\nExec=/old/place/bin/orbanel_tracker\n")
        self.publish(NEXT)
        self.start("second.err")
        pid = self.tracker.pid
        asked_as_next = f'"GET /api/updater/linux/x86_64/{NEXT_VERSION}" 204'
        self.assertTrue(wait_for(lambda: asked_as_next in read(self.server_log), 300),
                        f"the next version never asked for updates.\nserver: {read(self.server_log)[-2000:]}\n"
                        f"program: {read(self.log)[-3000:]}")
        server_log = read(self.server_log)
        self.assertIn(f'"GET /api/updater/linux/x86_64/{VERSION}" 200', server_log)
        self.assertIn(f'"GET /api/releases/{ARCHIVE}" 200', server_log)

        # The same process, now the next version's program, from the same folder.
        self.assertIsNone(self.tracker.poll())
        self.assertEqual(os.readlink(f"/proc/{pid}/exe"), self.program)
        self.assertTrue(same_file(self.program, NEXT))
        self.assertTrue(wait_for(lambda: os.listdir(self.apps) == ["orbanel"], 30),
                        f"the previous install was kept: {os.listdir(self.apps)}")
        self.assertIn(f"[updater] now running version {NEXT_VERSION}", read(self.log))
        self.assertEqual(sorted(os.listdir(self.root)), installed)
        self.assertEqual(stat_mode(self.program) & 0o111, 0o111)
        self.assertEqual(stat_mode(self.root) & 0o777, 0o755)
        self.assert_menu_entry_starts_the_install()

        # Store and settings as they were: the row is there, and the page connected again
        # (its update check above only runs for a connected device).
        with sqlite3.connect(db, timeout=10) as conn:
            self.assertEqual(conn.execute("SELECT window_title FROM activities WHERE id = 'kept'").fetchall(),
                             [("kept.cpp",)])
        with open(os.path.join(self.data, "tracker-settings.json")) as f:
            self.assertEqual(json.load(f)["apiUrl"], self.url)

    def test_a_next_version_that_does_not_start_gives_way_to_the_previous_one(self):
        broken = os.path.join(self.work, "broken")
        with open(broken, "w") as f:
            f.write("#!/bin/sh\necho 'broken build' >&2\nexit 1\n")
        os.chmod(broken, 0o755)
        self.publish(broken)
        with open(self.program, "rb") as f:
            previous = f.read()
        self.start("broken.err", *self.updater_args())
        # The updated process ends at once; the guard puts N back and starts it again, and N
        # does not take the version that failed a second time.
        self.assertEqual(self.tracker.wait(300), 1, read(self.log)[-3000:])
        self.tracker = None
        back = f"[updater] version {NEXT_VERSION} ended before it had started; back to the previous version"
        self.assertTrue(wait_for(lambda: back in read(self.log), 60), read(self.log)[-3000:])
        skipped = f"[updater] version {NEXT_VERSION} did not start here before; it is not installed again"
        self.assertTrue(wait_for(lambda: skipped in read(self.log), 180), read(self.log)[-3000:])
        with open(self.program, "rb") as f:
            self.assertEqual(f.read(), previous)
        self.assertTrue(any(os.readlink(f"/proc/{p}/exe") == self.program for p in processes_under(self.root)),
                        "the previous version is not running again")
        self.assertEqual(sorted(os.listdir(self.apps)), ["orbanel", "orbanel.failed-version"])
        self.assertEqual(read(self.server_log).count(f'"GET /api/releases/{ARCHIVE}" 200'), 1)


def stat_mode(path):
    return os.stat(path).st_mode


if __name__ == "__main__":
    runner.main()
