#!/usr/bin/python3
"""The whole tracker under a real KWin (kwin_wayland --virtual, run by desktop_user_session.sh):
the page's "Instalar script" installs the shipped KWin script through the tracker, KWin starts
it, and the tracker stores one block per window focused in turn.

Windows are focused the way a KWin script of the test's own does it (KWin has no other command
for it); KWin's log says which window then has the focus."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from desktop_tracker import CODE, MAIL, ROOT, Children, FocusedInTurn, Tracker, bus_call, log_file, main  # noqa: E402
from desktop_tracker import open_window  # noqa: E402
from desktop_tracker import read, wait_for  # noqa: E402

SOCKET = "orbanel-kwin"
SCRIPT_ID = "orbanel-active-window"
ENV = dict(os.environ, WAYLAND_DISPLAY=SOCKET, XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="KDE")
KWIN_LOG = os.path.join(ROOT, "kwin.log")


def kwin(path, method, *args):
    return bus_call("org.kde.KWin", path, method, *args)


def start_kwin():
    program = shutil.which("kwin_wayland")
    if not program:
        return "kwin_wayland is not installed (scripts/setup --test installs kwin-wayland)"
    # The packaged program carries a file capability (CAP_SYS_RESOURCE, to raise its own limits)
    # that a container whose bounding set lacks it refuses to execute. The same program without
    # the capability runs as any user's KWin would; it must keep its name, which KWin's own
    # platform plugin checks.
    os.makedirs(os.path.join(ROOT, "kwin-bin"), exist_ok=True)
    copy = os.path.join(ROOT, "kwin-bin", "kwin_wayland")
    shutil.copyfile(program, copy)
    os.chmod(copy, 0o755)
    kwin_process = Children.start([copy, "--virtual", "--width", "1280", "--height", "800", "--socket", SOCKET,
                                   "--no-lockscreen"], env=dict(ENV, QT_LOGGING_RULES="kwin_scripting.debug=true"),
                                  stdout=log_file("kwin.log"), stderr=subprocess.STDOUT)
    answers = lambda: kwin("/KWin", "org.kde.KWin.currentDesktop") is not None  # noqa: E731
    if not wait_for(lambda: answers() or kwin_process.poll() is not None, 60, 0.25) or kwin_process.poll() is not None:
        last = read(KWIN_LOG).strip().splitlines()[-1:] or ["no output"]
        return f"kwin_wayland --virtual did not start: {last[0]}"
    return None


class TrackerOnKWin(FocusedInTurn):
    scripts = 0

    def focus(self, title):
        """Activates the window titled `title` through a one-off KWin script, then waits until
        KWin says it is the active one."""
        TrackerOnKWin.scripts += 1
        name = f"orbanel-test-focus-{TrackerOnKWin.scripts}"
        path = os.path.join(ROOT, name + ".js")
        with open(path, "w") as f:
            f.write(f"""
const wanted = {title!r};
for (const c of workspace.clientList()) {{ if (c.caption === wanted) workspace.activeClient = c; }}
print("{name} active: " + (workspace.activeClient ? workspace.activeClient.caption : ""));
""")
        loaded = kwin("/Scripting", "org.kde.kwin.Scripting.loadScript", path, name)
        self.assertIsNotNone(loaded, "KWin did not load the focusing script")
        self.assertIsNotNone(kwin(f"/{loaded[0]}", "org.kde.kwin.Script.run"))
        self.assertTrue(wait_for(lambda: f"{name} active: {title}" in read(KWIN_LOG), 10),
                        f"KWin did not focus {title}")
        kwin(f"/{loaded[0]}", "org.kde.kwin.Script.stop")

    def test_the_installed_script_reports_the_windows_focused_in_turn(self):
        open_window(*CODE, ENV)
        open_window(*MAIL, ENV)
        tracker = Tracker(ENV)
        self.assertEqual(tracker.call("shell:window_access_get"),
                         {"ok": True, "value": {"access": "needs_install", "desktop": "kde"}})
        # The page's "Instalar script".
        self.assertEqual(tracker.call("shell:window_access_install"), {"ok": True, "value": None})
        self.assertTrue(os.path.isfile(os.path.join(ENV["XDG_DATA_HOME"], "kwin", "scripts", SCRIPT_ID, "contents",
                                                    "code", "main.js")))
        self.assertIn(f"{SCRIPT_ID}Enabled=true", read(os.path.join(ENV["XDG_CONFIG_HOME"], "kwinrc")))
        # KWin starts the script at once; its first report makes the access "available".
        self.assertTrue(wait_for(lambda: tracker.call("shell:window_access_get")["value"]["access"] == "available", 20,
                                 0.5), f"the script never reported; KWin's log: {read(KWIN_LOG)[-2000:]}")
        self.assertEqual(tracker.call("shell:window_access_get")["value"]["desktop"], "kde")

        self.assert_blocks_for_windows_focused_in_turn(tracker)
        self.assertIn(f"[platform] Wayland backend (KDE Plasma): WAYLAND_DISPLAY is {SOCKET}", tracker.lines())


if __name__ == "__main__":
    main(TrackerOnKWin, start_kwin)
