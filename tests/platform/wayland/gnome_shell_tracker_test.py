#!/usr/bin/python3
"""The whole tracker under a real GNOME Shell (gnome-shell --headless, run by
desktop_user_session.sh): the page's "Instalar extensión" installs the shipped extension through
the tracker; after the next login (here: the shell started afresh, as logging out and in does) the
shell runs it, and the tracker stores one block per window focused in turn.

Windows are focused through a small extension of the test's own, put in place before the shell
starts (GNOME Shell has no command for it, and its Eval is off outside unsafe mode); it answers
with the title of the window that then has the focus."""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from desktop_tracker import CODE, MAIL, ROOT, Children, FocusedInTurn, Tracker, bus_call, log_file, main  # noqa: E402
from desktop_tracker import open_window  # noqa: E402
from desktop_tracker import read, wait_for  # noqa: E402

DISPLAY_NAME = "orbanel-gnome"
EXTENSION = "active-window@tracker.vestrahold.com"
FOCUSER = "focus-for-tests@tracker.vestrahold.com"
SYSTEM_BUS = os.path.join(ROOT, "runtime", "system-bus")
ENV = dict(os.environ, WAYLAND_DISPLAY=DISPLAY_NAME, XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME",
           DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={SYSTEM_BUS}")
SHELL_LOG = os.path.join(ROOT, "gnome-shell.log")

FOCUSER_BODY = """
const INTERFACE = `<node><interface name="com.vestrahold.tracker.tests.Focus">
  <method name="Focus">
    <arg type="s" direction="in" name="title"/><arg type="s" direction="out" name="focused"/>
  </method>
</interface></node>`;

class Focuser {
  enable() {
    this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
    this._object.export(Gio.DBus.session, '/com/vestrahold/tracker/tests/Focus');
  }
  disable() {
    this._object.unexport();
  }
  Focus(title) {
    for (const actor of global.get_window_actors()) {
      if (actor.meta_window.get_title() === title) Main.activateWindow(actor.meta_window);
    }
    const window = global.display.focus_window;
    return window ? window.get_title() : '';
  }
}
"""
# GNOME Shell 45 loads extensions as modules, older ones as scripts.
FOCUSER_SCRIPT = ("const {Gio} = imports.gi;\nconst Main = imports.ui.main;\n" + FOCUSER_BODY +
                  "function init() { return new Focuser(); }\n")
FOCUSER_MODULE = ("import Gio from 'gi://Gio';\nimport * as Main from 'resource:///org/gnome/shell/ui/main.js';\n" +
                  FOCUSER_BODY.replace("class Focuser {", "export default class Focuser {"))


def shell_version():
    answer = bus_call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell",
                      "ShellVersion")
    return answer[0] if answer else None


def focus(title):
    """Focuses the window titled `title`; the title of the window that has the focus then."""
    answer = bus_call("org.gnome.Shell", "/com/vestrahold/tracker/tests/Focus",
                      "com.vestrahold.tracker.tests.Focus.Focus", title)
    return answer[0] if answer else None


def gsettings(*args):
    return subprocess.run(["gsettings", *args], capture_output=True, text=True, timeout=10, env=ENV)


def start_shell():
    """Starts GNOME Shell as a login does, with the test's focuser enabled; the reason when it
    does not come up."""
    shell = Children.start(["gnome-shell", "--headless", "--virtual-monitor", "1280x800", "--wayland", "--no-x11",
                            f"--wayland-display={DISPLAY_NAME}"], env=ENV, stdout=log_file("gnome-shell.log"),
                           stderr=subprocess.STDOUT)
    if not wait_for(lambda: focus("") is not None or shell.poll() is not None, 90, 0.5) or shell.poll() is not None:
        lines = [line for line in read(SHELL_LOG).splitlines() if line.strip()]
        if shell_version() is None:
            return f"gnome-shell --headless did not start: {lines[-1] if lines else 'no output'}"
        return f"GNOME Shell {shell_version()} started but did not run the test's extension"
    return None


def start_desktop():
    if not shutil.which("gnome-shell"):
        return "gnome-shell is not installed (scripts/setup --test installs it)"
    # The shell asks the system bus for logind and other services; a bus of the test's own keeps
    # it away from the machine's, and it does without what is missing there.
    Children.start(["dbus-daemon", "--session", "--nofork", f"--address=unix:path={SYSTEM_BUS}"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not wait_for(lambda: os.path.exists(SYSTEM_BUS), 10):
        return "dbus-daemon did not start a bus for the shell's system services"
    said = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True).stdout
    version = re.search(r"(\d+)\.", said)
    if not version:
        return f"gnome-shell --version gives no version: {said.strip() or 'no output'}"
    folder = os.path.join(ENV["XDG_DATA_HOME"], "gnome-shell", "extensions", FOCUSER)
    os.makedirs(folder)
    with open(os.path.join(folder, "metadata.json"), "w") as f:
        f.write(f'{{"uuid": "{FOCUSER}", "name": "Focus for tests", "description": "Focuses a window by title.", '
                f'"shell-version": ["{version[1]}"]}}')
    with open(os.path.join(folder, "extension.js"), "w") as f:
        f.write(FOCUSER_MODULE if int(version[1]) >= 45 else FOCUSER_SCRIPT)
    if gsettings("set", "org.gnome.shell", "enabled-extensions", f"['{FOCUSER}']").returncode != 0:
        return "gsettings cannot write GNOME Shell's settings (dconf is missing)"
    return start_shell()


class TrackerOnGnomeShell(FocusedInTurn):
    def focus(self, title):
        self.assertTrue(wait_for(lambda: focus(title) == title, 10), f"GNOME Shell did not focus {title}")

    def test_the_installed_extension_reports_the_windows_focused_in_turn_after_the_next_login(self):
        tracker = Tracker(ENV)
        self.assertEqual(tracker.call("shell:window_access_get"),
                         {"ok": True, "value": {"access": "needs_install", "desktop": "gnome"}})
        # The page's "Instalar extensión": the shell has not seen the extension yet, so it runs
        # it only from the next login on.
        self.assertEqual(tracker.call("shell:window_access_install"), {"ok": True, "value": None})
        self.assertTrue(os.path.isfile(os.path.join(ENV["XDG_DATA_HOME"], "gnome-shell", "extensions", EXTENSION,
                                                    "extension.js")))
        self.assertIn(f"'{EXTENSION}'", gsettings("get", "org.gnome.shell", "enabled-extensions").stdout)
        self.assertEqual(tracker.call("shell:window_access_get"),
                         {"ok": True, "value": {"access": "waiting", "desktop": "gnome"}})

        # Logging out ends the tracker and the shell; logging in starts both again.
        tracker.stop()
        shell_process = next(c for c in Children.started if c.args[0] == "gnome-shell")
        Children.stop(shell_process)
        self.assertIsNone(start_shell(), "GNOME Shell did not start again")
        open_window(*CODE, ENV)
        open_window(*MAIL, ENV)
        self.assertTrue(wait_for(lambda: focus(CODE[1]) == CODE[1] and focus(MAIL[1]) == MAIL[1], 30),
                        "the windows did not appear")
        tracker = Tracker(ENV)
        self.assertEqual(tracker.call("shell:window_access_get"),
                         {"ok": True, "value": {"access": "available", "desktop": "gnome"}},
                         f"GNOME Shell's log: {read(SHELL_LOG)[-3000:]}")

        self.assert_blocks_for_windows_focused_in_turn(tracker)
        self.assertIn(f"[platform] Wayland backend (GNOME): WAYLAND_DISPLAY is {DISPLAY_NAME}", tracker.lines())


if __name__ == "__main__":
    main(TrackerOnGnomeShell, start_desktop)
