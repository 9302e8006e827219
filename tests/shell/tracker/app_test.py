#!/usr/bin/python3
"""Start-up and end of the real program on a private desktop (run by desktop_session.sh --display
--keyring; the orderly end also needs --watcher): the window, the files it makes, a bridge round trip driven through
WebKitWebDriver, the single instance, the fatal message of a store that cannot be opened, the
environment of the window and the web engine, an orderly end, odd page messages and a crashed
web process.

Usage: app_test.py PATH_TO_orbanel_tracker
"""
import datetime
import json
import os
import signal
import sqlite3
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "support"))
import runner  # noqa: E402
from waiting import wait_for  # noqa: E402

PROGRAM = os.path.realpath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
WINDOW_PROGRAM = os.path.join(os.path.dirname(PROGRAM), "orbanel_window") if PROGRAM else None
DRIVER = shutil.which("WebKitWebDriver")
HERE = os.path.dirname(os.path.realpath(__file__))
APP_DIR = "com.vestrahold.tracker"


def program_pids(program=None):
    """The program's processes started inside this test's own desktop (none of anybody else's)."""
    program = program or PROGRAM
    marker = ("ORBANEL_SESSION_ROOT=" + os.environ.get("ORBANEL_SESSION_ROOT", "")).encode()
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") != program:
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if marker in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                pass
    return pids


def web_engine_pids():
    """WebKit's helper processes started inside this test's own desktop."""
    marker = ("ORBANEL_SESSION_ROOT=" + os.environ.get("ORBANEL_SESSION_ROOT", "")).encode()
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                name = os.path.basename(os.readlink(f"/proc/{entry}/exe"))
                if not name.startswith("WebKit") or name.startswith("WebKitWebDriver"):
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if marker in f.read().split(b"\0"):
                        pids.append((int(entry), name))
            except OSError:
                pass
    return pids


def click_tray_item(label):
    """Clicks the tray menu's item `label` over com.canonical.dbusmenu, as a panel would; False
    while no live tray item has such an item (the watcher may still list ended programs)."""
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(name, path, iface, method, args, reply):
        return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply),
                             Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def prop(name, path, iface, key):
        return call(name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (iface, key)), "(v)")[0]

    try:
        entries = prop("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                       "RegisteredStatusNotifierItems")
    except GLib.Error:
        return False
    for entry in reversed(entries):
        name, _, path = entry.partition("/")
        try:
            menu = prop(name, "/" + path if path else "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu")
            _, (_, _, children) = call(name, menu, "com.canonical.dbusmenu", "GetLayout",
                                       GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
            for item_id, props, _ in children:
                if props.get("label") == label:
                    call(name, menu, "com.canonical.dbusmenu", "Event",
                         GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), "()")
                    return True
        except GLib.Error:
            continue
    return False


def tray_watcher_present():
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                        "org.freedesktop.DBus.NameHasOwner", "string:org.kde.StatusNotifierWatcher"],
                       capture_output=True, text=True)
    return "boolean true" in r.stdout


def environment_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        return dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def store_connection(data_dir, api_url, token):
    """Leaves the device connected the way the connection screen does: the address in the
    settings file, the token in the keyring; the tracker reads both at its next start."""
    import gi
    gi.require_version("Secret", "1")
    from gi.repository import Secret
    os.makedirs(data_dir, mode=0o700, exist_ok=True)
    with open(os.path.join(data_dir, "tracker-settings.json"), "w") as f:
        json.dump({"apiUrl": api_url}, f)
    schema = Secret.Schema.new(APP_DIR + ".DeviceToken", Secret.SchemaFlags.NONE,
                               {"kind": Secret.SchemaAttributeType.STRING})
    if not Secret.password_store_sync(schema, {"kind": "device-token"}, Secret.COLLECTION_DEFAULT,
                                      "Orbanel Tracker device token", token, None):
        raise RuntimeError("the keyring did not store the token")


class RecordingServer:
    """An agency server stand-in on 127.0.0.1 that answers every request 200 and keeps the
    method, path and Authorization header of each."""

    def __init__(self):
        import http.server
        seen = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def answer(self):
                length = int(self.headers.get("Content-Length") or 0)
                self.rfile.read(length)
                seen.append((self.command, self.path, self.headers.get("Authorization")))
                body = b'{"received":0,"accepted":0}'
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            do_GET = do_POST = answer

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class WebDriver:
    """Just the few WebDriver calls the test needs, over plain HTTP on loopback."""

    def __init__(self):
        self.port = free_port()
        self.process = subprocess.Popen([DRIVER, f"--port={self.port}", "--host=127.0.0.1"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.session = None
        if not wait_for(self._up, 20):
            raise RuntimeError("WebKitWebDriver did not start")

    def _up(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"WebDriver {method} {path}: {e.code} {e.read()[:500]!r}")

    def start(self, binary, args):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        # The first start on a cold machine (an instrumented build, libraries not yet cached) can
        # take far longer than the program's usual second.
        self.session = self.request("POST", "/session", caps, timeout=180)["value"]["sessionId"]

    def execute_async(self, script, args=()):
        return self.request("POST", f"/session/{self.session}/execute/async",
                            {"script": script, "args": list(args)})["value"]

    def execute(self, script, args=()):
        return self.request("POST", f"/session/{self.session}/execute/sync",
                            {"script": script, "args": list(args)})["value"]

    def wait_for_page(self, timeout=40):
        """Scripts fail while the first page is still loading (a slow machine takes seconds)."""
        def loaded():
            try:
                return self.execute("return document.readyState") == "complete"
            except RuntimeError:
                return False
        if not wait_for(loaded, timeout, 0.25):
            raise RuntimeError("the page did not finish loading")

    def close(self):
        if self.session:
            try:
                self.request("DELETE", f"/session/{self.session}", timeout=20)
            except Exception:
                pass
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


# Sends one message through the page's own transport and waits for its answer.
ROUND_TRIP = """
const [message, done] = [arguments[0], arguments[arguments.length - 1]];
const previous = window.__orbanelReply;
window.__orbanelReply = function (id, ok, value) {
  if (id === message.id) { window.__orbanelReply = previous; done({ ok, value }); return; }
  return previous && previous.apply(this, arguments);
};
window.webkit.messageHandlers.orbanel.postMessage(message);
"""


def xdotool(*args):
    r = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10)
    return r.stdout.strip() if r.returncode == 0 else ""


def main_window():
    for wid in xdotool("search", "--onlyvisible", "--name", "^Orbanel Tracker$").split():
        geometry = xdotool("getwindowgeometry", wid)
        if "Geometry:" in geometry:
            size = geometry.split("Geometry:")[1].strip()
            if size != "1x1":
                return wid, size
    return None


@unittest.skipIf(not PROGRAM or not os.environ.get("DISPLAY"), "needs the program and desktop_session.sh --display")
class Startup(unittest.TestCase):
    def setUp(self):
        self.data = os.path.join(os.environ["XDG_DATA_HOME"], APP_DIR)

    def tearDown(self):
        for pid in program_pids() + program_pids(WINDOW_PROGRAM):
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        wait_for(lambda: not program_pids() and not program_pids(WINDOW_PROGRAM), 10)

    def test_first_start_window_files_bridge_and_single_instance(self):
        if not DRIVER:
            self.skipTest("WebKitWebDriver is not installed")
        driver = WebDriver()
        try:
            driver.start(PROGRAM, ["--automation"])
            window = wait_for(main_window, 60)
            self.assertTrue(window, "no window titled 'Orbanel Tracker' was mapped")
            self.assertEqual(window[1], "1200x800")

            self.assertTrue(wait_for(lambda: os.path.isfile(os.path.join(self.data, "tracker.db")), 10))
            self.assertTrue(wait_for(lambda: os.path.isdir(os.path.join(self.data, "screenshots")), 10),
                            "no screenshots directory")
            entry = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart", APP_DIR + ".desktop")
            self.assertTrue(wait_for(lambda: os.path.isfile(entry), 10), "no autostart entry")
            with open(entry) as f:
                self.assertIn("--hidden", f.read())

            driver.wait_for_page()
            self.assertTrue(driver.execute("return location.href").startswith("orbanel://app/"))
            answer = driver.execute_async(ROUND_TRIP, [{"id": 900001, "cmd": "get_tracking_status", "args": {}}])
            self.assertTrue(answer["ok"], answer)
            self.assertIs(answer["value"]["isTracking"], True)

            # Bad input is answered (when it has an id) and never takes the shell down.
            unknown = driver.execute_async(ROUND_TRIP, [{"id": 900002, "cmd": "no_such_command"}])
            self.assertFalse(unknown["ok"])
            self.assertIsInstance(unknown["value"], str)
            no_cmd = driver.execute_async(ROUND_TRIP, [{"id": 900003}])
            self.assertEqual(no_cmd, {"ok": False, "value": "bridge: the message names no command"})
            driver.execute("window.webkit.messageHandlers.orbanel.postMessage('not json at all');"
                           "window.webkit.messageHandlers.orbanel.postMessage({cmd: 'get_clients'});")
            setting = driver.execute_async(ROUND_TRIP, [{"id": 900004, "cmd": "shell:settings_set",
                                                         "args": {"key": "probe", "value": [1, 2]}}])
            self.assertEqual(setting, {"ok": True, "value": None})
            with open(os.path.join(self.data, "tracker-settings.json")) as f:
                self.assertEqual(json.load(f)["probe"], [1, 2])

            # A second start hands over to the first and leaves one process.
            first = program_pids()
            self.assertEqual(len(first), 1, first)
            second = subprocess.run([PROGRAM], capture_output=True, text=True, timeout=60)
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertEqual(program_pids(), first)
        finally:
            driver.close()

    def test_connected_device_shows_todays_blocks_from_the_store(self):
        """The real page in the real window with the real core: once the device is connected,
        the main layout shows the blocks the store holds for today."""
        if not DRIVER:
            self.skipTest("WebKitWebDriver is not installed")
        # Connected the way the connection screen leaves a device. The server is a closed local
        # port: syncs just fail.
        store_connection(self.data, "http://127.0.0.1:9", "smoke-token")
        driver = WebDriver()
        try:
            driver.start(PROGRAM, ["--automation"])
            self.assertTrue(wait_for(main_window, 60), "no main window")
            db = os.path.join(self.data, "tracker.db")
            self.assertTrue(wait_for(lambda: os.path.isfile(db), 10))
            driver.wait_for_page()
            if not driver.execute("return !!document.querySelector('#root')"):
                self.skipTest("the packed page is the stand-in page, not the built one")


            # Ten minutes ago, but never before local midnight: the block must fall on today.
            now = datetime.datetime.now().astimezone().replace(microsecond=0)
            midnight = now.replace(hour=0, minute=0, second=0)
            start = max(now - datetime.timedelta(minutes=10), midnight).astimezone(datetime.timezone.utc)
            end = start + datetime.timedelta(minutes=5)
            with sqlite3.connect(db, timeout=10) as conn:
                conn.execute("INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, "
                             "window_title, category, confidence_score) VALUES (?, ?, ?, 300, 'Code', ?, "
                             "'development', 0.8)",
                             ("smoke-row", start.isoformat(), end.isoformat(), "smoke_window_title.cpp"))
            driver.execute("location.reload()")

            def row_shown():
                try:
                    return driver.execute(
                        "return !!document.querySelector('[data-testid=tracking-switch]') && "
                        "[...document.querySelectorAll('[data-testid=activity-row]')]"
                        ".some(r => r.innerText.includes('smoke_window_title.cpp'))")
                except RuntimeError:
                    return False  # the page is reloading
            if not wait_for(row_shown, 40, 0.5):
                shown = driver.execute("return document.body.innerText.slice(0, 2000)")
                self.fail("today's block did not appear in the main layout; the page shows:\n" + shown)
        finally:
            driver.close()

    def test_closing_the_window_ends_its_process_and_a_second_start_brings_it_back(self):
        """The web engine lives only while the window is shown: closing it ends the window
        process (tracking goes on in the tracker), and showing it again starts a new one."""
        tracker = subprocess.Popen([PROGRAM, "--hidden"], stdout=subprocess.DEVNULL)
        window = wait_for(main_window, 60)
        self.assertTrue(window, "no main window, even when started with --hidden")
        first_window = wait_for(lambda: program_pids(WINDOW_PROGRAM), 10)
        self.assertEqual(len(first_window), 1, first_window)

        xdotool("windowactivate", "--sync", window[0], "key", "--clearmodifiers", "alt+F4")
        self.assertTrue(wait_for(lambda: not program_pids(WINDOW_PROGRAM), 20), "the window process did not end")
        self.assertFalse(main_window())
        self.assertIsNone(tracker.poll(), "closing the window must not end the tracker")

        second = subprocess.run([PROGRAM], capture_output=True, text=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertTrue(wait_for(main_window, 60), "a second start did not bring the window back: window processes "
                        f"{program_pids(WINDOW_PROGRAM)}, windows {xdotool('search', '--name', 'Orbanel')!r}")
        again = wait_for(lambda: program_pids(WINDOW_PROGRAM), 10)
        self.assertEqual(len(again), 1, again)
        self.assertNotEqual(again, first_window)
        self.assertEqual(program_pids(), [tracker.pid])

        # The tracker ending (a crash, a kill) takes its window along.
        tracker.kill()
        tracker.wait(10)
        self.assertTrue(wait_for(lambda: not program_pids(WINDOW_PROGRAM), 10), "the window outlived the tracker")

    def test_report_periods_and_idle_slider_reach_the_real_core(self):
        """The real page with the real core: the Reports period selector shows the core's range
        summaries, and the Settings idle slider stores the threshold the monitor reads."""
        if not DRIVER:
            self.skipTest("WebKitWebDriver is not installed")
        store_connection(self.data, "http://127.0.0.1:9", "smoke-token")
        driver = WebDriver()
        try:
            driver.start(PROGRAM, ["--automation"])
            self.assertTrue(wait_for(main_window, 60), "no main window")
            db = os.path.join(self.data, "tracker.db")
            self.assertTrue(wait_for(lambda: os.path.isfile(db), 10))
            driver.wait_for_page()
            if not driver.execute("return !!document.querySelector('#root')"):
                self.skipTest("the packed page is the stand-in page, not the built one")

            # Two hours at noon a week ago: a day of last week whatever today is, and one the
            # monitor never writes to.
            now = datetime.datetime.now().astimezone()
            noon = (now - datetime.timedelta(days=7)).replace(hour=12, minute=0, second=0, microsecond=0)
            start = noon.astimezone(datetime.timezone.utc)
            end = start + datetime.timedelta(hours=2)
            with sqlite3.connect(db, timeout=10) as conn:
                conn.execute("INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, "
                             "window_title, client_id, category, confidence_score) VALUES (?, ?, ?, 7200, 'Figma', "
                             "'Banner', 'internal', 'design', 0.8)",
                             ("period-last-week", start.isoformat(), end.isoformat()))
            monday = now.date() - datetime.timedelta(days=now.weekday())
            last_week = {"from": (monday - datetime.timedelta(days=7)).isoformat(),
                         "to": (monday - datetime.timedelta(days=1)).isoformat()}
            answer = driver.execute_async(ROUND_TRIP, [{"id": 920003, "cmd": "get_range_summary", "args": last_week}])
            self.assertTrue(answer["ok"], answer)
            self.assertTrue(answer["value"]["totalSeconds"] == 7200, answer)
            # A mark the reloaded page no longer has: no click may land on the page being left.
            driver.execute("window.__beforeReload = true; location.reload()")

            def reloaded():
                try:
                    return driver.execute("return window.__beforeReload === undefined && "
                                          "!!document.querySelector('nav button')")
                except RuntimeError:
                    return False
            self.assertTrue(wait_for(reloaded, 40, 0.5), "the page did not come back after reloading")

            def click(text):
                try:
                    return driver.execute("const b = [...document.querySelectorAll('button')]"
                                          ".find((b) => b.innerText.trim() === arguments[0]);"
                                          "if (b) b.click(); return !!b;", [text])
                except RuntimeError:
                    return False  # the page is reloading

            def first_figure():
                return driver.execute("const f = document.querySelector('[data-testid=report-figures] > div');"
                                      "return f ? f.innerText : '';")

            self.assertTrue(wait_for(lambda: click("Informes"), 40, 0.5), "no Informes button")
            self.assertTrue(wait_for(lambda: click("Semana Pasada"), 20, 0.5), "no period selector")
            if not wait_for(lambda: "2h" in first_figure().split(), 30, 0.5):
                shown = driver.execute("return document.body.innerText.slice(0, 2000)")
                self.fail("last week's hours did not appear; the page shows:\n" + shown)

            self.assertTrue(wait_for(lambda: click("Ajustes"), 20, 0.5))
            slider = "document.querySelector('input[aria-label=\"Tiempo de inactividad\"]')"
            self.assertTrue(wait_for(lambda: driver.execute(f"const s = {slider}; return s ? s.value : ''") == "8", 20, 0.5),
                            "the slider did not open at the default threshold")
            driver.execute(f"const s = {slider};"
                           "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(s, '3');"
                           "s.dispatchEvent(new Event('input', { bubbles: true }));")

            def stored():
                with sqlite3.connect(db, timeout=10) as conn:
                    row = conn.execute("SELECT value FROM settings WHERE key = 'idle_minutes'").fetchone()
                    return row[0] if row else None
            self.assertTrue(wait_for(lambda: stored() == "3", 20, 0.5), f"stored threshold: {stored()!r}")
            answer = driver.execute_async(ROUND_TRIP, [{"id": 920004, "cmd": "get_idle_minutes", "args": {}}])
            self.assertEqual(answer, {"ok": True, "value": 3})
        finally:
            driver.close()

    def test_store_that_cannot_be_opened_stops_start_up_and_says_so_on_the_desktop(self):
        """Nobody reads standard error of a program started at login: the reason and the data
        folder also reach the desktop, as a notification or, without that service, a dialog."""
        for name in ("with a notification service", "without one: a dialog"):
            with self.subTest(name):
                shutil.rmtree(self.data, ignore_errors=True)
                os.makedirs(os.path.join(self.data, "tracker.db"))  # a folder where the file goes
                notes = os.path.join(tempfile.mkdtemp(), "notifications")
                stand_in = None
                if name.startswith("with a"):
                    stand_in = subprocess.Popen([sys.executable, os.path.join(HERE, "notifications_stand_in.py"), notes])
                    self.assertTrue(wait_for(lambda: subprocess.run(
                        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                         "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"],
                        capture_output=True, text=True).stdout.find("boolean true") >= 0, 10))
                try:
                    run = subprocess.Popen([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                    if stand_in is None:
                        dialog = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Orbanel Tracker$"), 60)
                        self.assertTrue(dialog, "no dialog was shown")
                        self.assertIsNone(run.poll(), "the program ended before the dialog was closed")
                        xdotool("windowactivate", "--sync", dialog.split()[-1], "key", "Return")
                    _, stderr = run.communicate(timeout=60)
                finally:
                    if stand_in:
                        stand_in.terminate()
                        stand_in.wait(10)
                    shutil.rmtree(self.data, ignore_errors=True)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn("Failed to initialize database", stderr)
                if stand_in:
                    with open(notes) as f:
                        shown = [json.loads(line) for line in f]
                    self.assertEqual(len(shown), 1, shown)
                    self.assertEqual(shown[0]["summary"], "Orbanel Tracker no pudo arrancar")
                    self.assertIn("Failed to initialize database", shown[0]["body"])
                    self.assertIn("Carpeta de datos: " + self.data, shown[0]["body"])

    def test_window_and_web_engine_never_see_the_device_token(self):
        env = dict(os.environ, ORBANEL_TRACKER_DEVICE_TOKEN="env-secret-token")
        tracker = subprocess.Popen([PROGRAM], stdout=subprocess.DEVNULL, env=env)
        try:
            self.assertTrue(wait_for(main_window, 60), "no main window")
            self.assertTrue(wait_for(lambda: len(web_engine_pids()) >= 2, 30), web_engine_pids())
            self.assertEqual(environment_of(tracker.pid).get(b"ORBANEL_TRACKER_DEVICE_TOKEN"), b"env-secret-token")
            rows = [("window", pid) for pid in program_pids(WINDOW_PROGRAM)] + \
                   [(name, pid) for pid, name in web_engine_pids()]
            self.assertTrue(program_pids(WINDOW_PROGRAM))
            for name, pid in rows:
                with self.subTest(name):
                    self.assertNotIn(b"ORBANEL_TRACKER_DEVICE_TOKEN", environment_of(pid))
        finally:
            tracker.terminate()
            tracker.wait(20)

    def test_an_orderly_end_stores_the_open_block_up_to_the_last_sample(self):
        """SIGTERM (logout, shutdown), SIGINT, SIGHUP and the tray's "Salir": a stay in one window shorter
        than a checkpoint is stored, losing under 4 s."""
        if not tray_watcher_present():
            self.skipTest("needs a tray watcher on the bus (desktop_session.sh --watcher)")
        db = os.path.join(self.data, "tracker.db")
        rows = [("SIGTERM", lambda p: p.send_signal(signal.SIGTERM)),
                ("SIGINT", lambda p: p.send_signal(signal.SIGINT)),
                # The terminal that ran the program is closed.
                ("SIGHUP", lambda p: p.send_signal(signal.SIGHUP)),
                ("Salir", lambda p: self.assertTrue(click_tray_item("Salir"), "no tray item to click"))]
        for name, end in rows:
            with self.subTest(name):
                shutil.rmtree(self.data, ignore_errors=True)
                tracker = subprocess.Popen([PROGRAM], stdout=subprocess.DEVNULL)
                self.assertTrue(wait_for(main_window, 60), "no main window")
                # A stay shorter than a checkpoint (60 s) in the window in front.
                self.assertTrue(wait_for(lambda: os.path.isfile(db), 10))
                time.sleep(25)
                ended_at = datetime.datetime.now(datetime.timezone.utc)
                end(tracker)
                self.assertEqual(tracker.wait(20), 0)
                with sqlite3.connect(db, timeout=10) as conn:
                    ends = [datetime.datetime.fromisoformat(row[0]) for row in
                            conn.execute("SELECT timestamp_end FROM activities WHERE is_idle = 0")]
                self.assertTrue(ends, "nothing was stored")
                lost = (ended_at - max(ends)).total_seconds()
                print(f"[ measure ] {name}: {lost:.1f} s lost", file=sys.stderr)
                self.assertLess(lost, 4)

    def test_a_start_with_a_stored_token_uploads_without_any_page(self):
        """The tracker reads the address and the token itself: with no window program beside it,
        so that no page ever loads, its first sync pass reaches the server with the token, and
        the token never travels to the page."""
        server = RecordingServer()
        alone = tempfile.mkdtemp(prefix="orbanel-alone-")
        program = os.path.join(alone, os.path.basename(PROGRAM))
        shutil.copy2(PROGRAM, program)
        store_connection(self.data, server.url, "stored-start-token")
        tracker = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            def synced():
                return [r for r in server.requests if r[:2] == ("POST", "/api/sync")]
            # The first pass comes 10 s after the start.
            self.assertTrue(wait_for(synced, 60), f"no sync reached the server: {server.requests}")
            self.assertEqual(synced()[0][2], "Bearer stored-start-token")
            self.assertIsNone(tracker.poll(), "the tracker ended")
            self.assertFalse(program_pids(WINDOW_PROGRAM), "a page was loaded after all")
        finally:
            tracker.terminate()
            _, errors = tracker.communicate(timeout=20)
            server.close()
            shutil.rmtree(alone, ignore_errors=True)
        self.assertNotIn("stored-start-token", errors)

    def test_messages_with_odd_text_are_answered(self):
        """Half of a surrogate pair, or arguments JSON cannot write: the page still hears back."""
        if not DRIVER:
            self.skipTest("WebKitWebDriver is not installed")
        driver = WebDriver()
        try:
            driver.start(PROGRAM, ["--automation"])
            self.assertTrue(wait_for(main_window, 60), "no main window")
            driver.wait_for_page()
            rows = [
                ("label with half a pair", "{id: 920001, cmd: 'update_activity_label', args: {id: 'no-such-row', label: 'a\\uD800b'}}"),
                ("command name with half a pair", "{id: 920002, cmd: 'get_clients\\uDC00', args: {}}"),
                ("arguments JSON cannot write", "(() => { const a = {}; a.self = a; "
                                                "return {id: 920003, cmd: 'get_clients', args: a}; })()"),
            ]
            for name, message in rows:
                with self.subTest(name):
                    answer = driver.execute_async(ROUND_TRIP.replace("arguments[0]", message))
                    self.assertIsInstance(answer, dict, answer)
                    self.assertIn("ok", answer)
                    if name.startswith("arguments"):
                        self.assertEqual(answer, {"ok": False, "value": "bridge: the message could not be read as JSON"})
                    if name.startswith("command"):
                        self.assertFalse(answer["ok"])
                        self.assertTrue(answer["value"].startswith("unknown command"), answer)
        finally:
            driver.close()

    def test_the_page_comes_back_after_its_web_process_crashes(self):
        tracker = subprocess.Popen([PROGRAM, "--report-first-paint"], stdout=subprocess.PIPE, text=True)
        loads = []
        reader = threading.Thread(target=lambda: [loads.append(line) for line in tracker.stdout
                                                  if line.startswith("page-loaded-ms")], daemon=True)
        reader.start()
        try:
            self.assertTrue(wait_for(main_window, 60), "no main window")
            self.assertTrue(wait_for(lambda: len(loads) == 1, 60), "the page never loaded")
            pages = [pid for pid, name in web_engine_pids() if name == "WebKitWebProcess"]
            self.assertTrue(pages, web_engine_pids())
            for pid in pages:
                os.kill(pid, signal.SIGKILL)
            self.assertTrue(wait_for(lambda: len(loads) == 2, 60), "the page was not loaded again")
            again = [pid for pid, name in web_engine_pids() if name == "WebKitWebProcess"]
            self.assertTrue(again)
            self.assertFalse(set(again) & set(pages))
            self.assertTrue(main_window())
        finally:
            tracker.terminate()
            tracker.wait(20)
            reader.join(10)
            tracker.stdout.close()


if __name__ == "__main__":
    runner.main()
