#!/usr/bin/python3
"""./scripts/run on a private desktop (run by desktop_session.sh --display --keyring), on the
programs the test build already made (ORBANEL_RUN_BUILT, so nothing is set up or compiled): the
tracker goes on running detached after the launching shell is gone, with its log in the data
folder; a second run finds it; the programs run from the per-user install, and what starts them
at login (the tracker's own entry, the local server's login entry or user service) names the
installed programs, never the build folder.

Usage: run_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "support"))
import runner  # noqa: E402
from files import read  # noqa: E402
from waiting import wait_for  # noqa: E402

BUILD = os.path.realpath(sys.argv.pop(2)) if len(sys.argv) > 2 else None
SOURCE = os.path.realpath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
APP_ID = "com.vestrahold.tracker"
# Each run gets this long; the programs are already built, so it only starts them.
RUN_LIMIT = 120

# Stands in for the user's systemd: answers as a running user manager and starts the unit's
# ExecStart line itself, recording every call.
FAKE_SYSTEMCTL = textwrap.dedent("""\
    #!/bin/sh
    echo "$*" >>"$FAKE_SYSTEMD/calls"
    unit="$XDG_CONFIG_HOME/systemd/user/orbanel-local-server.service"
    case "$*" in
      "--user show-environment") exit 0 ;;
      "--user show -p MainPID --value orbanel-local-server.service") cat "$FAKE_SYSTEMD/main_pid" 2>/dev/null || echo 0 ;;
      "--user start orbanel-local-server.service"|"--user restart orbanel-local-server.service")
        line=$(sed -n 's/^ExecStart=//p' "$unit")
        eval "set -- $line"
        setsid "$@" </dev/null >/dev/null 2>&1 &
        echo $! >"$FAKE_SYSTEMD/main_pid" ;;
    esac
    exit 0
    """)


def exe_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return ""


def pids_of(program):
    return [int(e) for e in os.listdir("/proc") if e.isdigit() and exe_of(e) == program]


def parent_of(pid):
    # The field after the parenthesised command name, which may itself hold spaces.
    return int(read(f"/proc/{pid}/stat").rpartition(")")[2].split()[1])


def desktop_exec(path):
    match = re.search(r"^Exec=(.*)$", read(path), re.MULTILINE)
    return match.group(1) if match else ""


class Run(unittest.TestCase):
    def setUp(self):
        if not SOURCE or not BUILD:
            self.fail("usage: run_test.py SOURCE_DIR BUILD_DIR")
        if not shutil.which("gdbus"):
            self.skipTest("gdbus is not installed")
        # A home of its own for each case, inside the private desktop.
        self.home = tempfile.mkdtemp(prefix="run-home-", dir=os.environ.get("ORBANEL_SESSION_ROOT"))
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=f"{self.home}/.local/share",
                        XDG_CONFIG_HOME=f"{self.home}/.config", ORBANEL_RUN_BUILT=BUILD)
        self.env.pop("ORBANEL_TRACKER_API_URL", None)
        self.installed = f"{self.home}/.local/lib/orbanel-tracker/bin"
        self.data = f"{self.home}/.local/share/{APP_ID}"
        self.config = f"{self.home}/.config"

    def tearDown(self):
        pids = pids_of(f"{self.installed}/orbanel_tracker") + pids_of(f"{self.installed}/orbanel_server")
        for pid in pids:
            os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not any(os.path.exists(f"/proc/{p}") and exe_of(p) for p in pids), timeout=20)
        for pid in pids:
            if exe_of(pid):
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.home, ignore_errors=True)

    def run_script(self, *args):
        """./scripts/run from a shell that ends with it; its output."""
        result = subprocess.run(["/bin/bash", "-c", '"$0" "$@"', f"{SOURCE}/scripts/run", *args], env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=RUN_LIMIT)
        output = result.stdout + result.stderr
        if result.returncode != 0 and "cannot open the display" in output:
            self.skipTest("the tracker cannot open the test display")
        self.assertEqual(result.returncode, 0, output)
        return output

    def test_the_tracker_runs_on_detached_and_a_second_run_finds_it(self):
        first = self.run_script()
        tracker = f"{self.installed}/orbanel_tracker"
        pids = pids_of(tracker)
        self.assertEqual(len(pids), 1, first)
        pid = pids[0]
        self.assertIn(f"pid {pid}", first)
        log = f"{self.data}/tracker.log"
        self.assertIn(f"its log: {log}", first)
        # The launching shell is gone; the tracker lives on in a session of its own, reading
        # nothing from a terminal and writing to its log.
        self.assertTrue(wait_for(lambda: exe_of(pid) == tracker, timeout=5))
        self.assertEqual(os.getsid(pid), pid)
        self.assertNotIn(parent_of(pid), [os.getpid()])
        self.assertEqual(os.readlink(f"/proc/{pid}/fd/0"), "/dev/null")
        self.assertEqual(os.readlink(f"/proc/{pid}/fd/2"), log)
        # Its window comes from the install too.
        self.assertTrue(wait_for(lambda: pids_of(f"{self.installed}/orbanel_window"), timeout=30))

        second = self.run_script()
        self.assertIn(f"already running (pid {pid})", second)
        self.assertEqual(pids_of(tracker), [pid])

        # What starts at login names the installed programs.
        own_entry = f"{self.config}/autostart/{APP_ID}.desktop"
        self.assertTrue(wait_for(lambda: desktop_exec(own_entry), timeout=30), "the tracker wrote no login entry")
        self.assertEqual(desktop_exec(own_entry), f"{tracker} --hidden")
        server_entry = f"{self.config}/autostart/{APP_ID}.server.desktop"
        port = read(f"{self.data}/agency-server/port").strip()
        self.assertEqual(desktop_exec(server_entry),
                         f"{self.installed}/orbanel-local-server {self.data}/agency-server {port}")
        self.assertIn("Device token:", first)
        self.assertTrue(pids_of(f"{self.installed}/orbanel_server"))

    def test_with_the_users_systemd_the_server_is_a_user_service(self):
        fake = tempfile.mkdtemp(prefix="systemd-", dir=self.home)
        with open(f"{fake}/systemctl", "w") as f:
            f.write(FAKE_SYSTEMCTL)
        os.chmod(f"{fake}/systemctl", 0o755)
        self.env.update(PATH=f"{fake}:{self.env['PATH']}", FAKE_SYSTEMD=fake)
        output = self.run_script()
        self.assertIn("orbanel-local-server.service", output)
        unit = read(f"{self.config}/systemd/user/orbanel-local-server.service")
        port = read(f"{self.data}/agency-server/port").strip()
        self.assertIn(f'ExecStart="{self.installed}/orbanel-local-server" "{self.data}/agency-server" {port}\n', unit)
        self.assertIn("WantedBy=default.target", unit)
        calls = read(f"{fake}/calls").splitlines()
        self.assertIn("--user enable --quiet orbanel-local-server.service", calls)
        self.assertFalse(os.path.exists(f"{self.config}/autostart/{APP_ID}.server.desktop"))
        main_pid = int(read(f"{fake}/main_pid"))
        self.assertEqual(exe_of(main_pid), f"{self.installed}/orbanel_server")


if __name__ == "__main__":
    runner.main()
