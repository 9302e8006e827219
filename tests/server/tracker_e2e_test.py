#!/usr/bin/python3
"""The real tracker against the real agency server, on a private desktop (run by
desktop_session.sh --display --keyring): the connection screen connects with a token from
`add-member`, the first upload reaches the server, the Team view lists the member with today's
hours, after `revoke` the view and the connection screen both say the token is refused, and a new
token entered through Settings' "Cambiar servidor o token" takes the rows that waited meanwhile;
and a client changed (or taken away) through a row's client pill reaches the server with the next
sync; and a client the owner adds through the console classifies the running tracker's next block
after one sync pass.

Usage: tracker_e2e_test.py PATH_TO_orbanel_tracker PATH_TO_orbanel_server
"""
import datetime
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import zoneinfo

SERVER = os.path.realpath(sys.argv.pop(2)) if len(sys.argv) > 2 else None
# The desktop test's helpers (WebDriver, window search, the program's processes); they take the
# tracker's path from the command line as that test does.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "tracker"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import app_test as shell  # noqa: E402
import runner  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
with open(os.path.join(ROOT, "config", "agency.json")) as f:
    AGENCY = json.load(f)
MEMBER = "Marta Olivares"
# The X client that opens windows with given titles (tests/platform/xwin_helper.cpp).
XWIN_HELPER = os.environ.get("XWIN_HELPER")


def by_xpath(driver, xpath):
    found = driver.request("POST", f"/session/{driver.session}/element", {"using": "xpath", "value": xpath})
    return next(iter(found["value"].values()))


def shown(driver, xpath):
    found = driver.request("POST", f"/session/{driver.session}/elements", {"using": "xpath", "value": xpath})
    return len(found["value"]) > 0


def element_call(driver, element, action, body=None):
    return driver.request("POST", f"/session/{driver.session}/element/{element}/{action}", body or {})


def page_text(driver):
    try:
        return driver.execute("return document.body ? document.body.innerText : ''")
    except RuntimeError:
        return ""  # reloading


def hours_text(seconds):
    """The Team view's form of a number of seconds: the nearest minute, then tenths of an hour
    with a decimal comma."""
    minutes = int(seconds / 60 + 0.5)
    if minutes < 3:
        return "—"
    tenths = (2 * minutes + 6) // 12
    return f"{tenths // 10},{tenths % 10}h"


@unittest.skipIf(not shell.PROGRAM or not SERVER or not os.environ.get("DISPLAY"),
                 "needs both programs and desktop_session.sh --display --keyring")
class TrackerAgainstServer(unittest.TestCase):
    def setUp(self):
        if not shell.DRIVER:
            self.skipTest("WebKitWebDriver is not installed")
        self.data = os.path.join(os.environ["XDG_DATA_HOME"], shell.APP_DIR)
        self.server_dir = tempfile.mkdtemp(prefix="orbanel-e2e-server-")
        added = subprocess.run([SERVER, "add-member", "--data", self.server_dir, MEMBER, "--admin"],
                               capture_output=True, text=True, timeout=60, check=True)
        self.token = added.stdout.strip().splitlines()[-1]
        self.log = open(os.path.join(self.server_dir, "serve.err"), "w")
        self.server = subprocess.Popen([SERVER, "serve", "--data", self.server_dir, "--listen", "127.0.0.1:0"],
                                       stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.server.stdout.readline()
        match = re.search(r"listening on (http://\S+)", line)
        self.assertTrue(match, f"the server did not start: {line!r}")
        self.url = match.group(1)

    def tearDown(self):
        for pid in shell.program_pids() + shell.program_pids(shell.WINDOW_PROGRAM):
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        shell.wait_for(lambda: not shell.program_pids() and not shell.program_pids(shell.WINDOW_PROGRAM), 10)
        if getattr(self, "server", None):
            self.server.terminate()
            self.server.wait(10)
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.server_dir, ignore_errors=True)
        # The next test starts a device that was never connected, with an empty store.
        shutil.rmtree(self.data, ignore_errors=True)

    def team_member(self):
        """What the server says about the member today ({} before any upload, None once the token
        is refused)."""
        request = urllib.request.Request(self.url + "/api/team-summary",
                                         headers={"Authorization": "Bearer " + self.token})
        try:
            with urllib.request.urlopen(request, timeout=10) as r:
                members = json.loads(r.read())["members"]
        except urllib.error.HTTPError:
            return None
        return next((m for m in members if m["name"] == MEMBER), {})

    def team_seconds(self):
        member = self.team_member()
        return None if member is None else member.get("totalSeconds", 0)

    def server_clients(self):
        """The client the server stores for each of the member's activities, by id."""
        with sqlite3.connect(os.path.join(self.server_dir, "server.db"), timeout=10) as conn:
            return dict(conn.execute("SELECT id, client_id FROM activities"))

    def seed_today(self, db, prefix="e2e"):
        """Two hours of work today in the agency's zone (less just after its midnight), not yet
        uploaded; returns their seconds."""
        zone = zoneinfo.ZoneInfo(AGENCY["timeZone"])
        now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        midnight = now.astimezone(zone).replace(hour=0, minute=0, second=0).astimezone(datetime.timezone.utc)
        start = max(now - datetime.timedelta(hours=2, minutes=1), midnight + datetime.timedelta(seconds=30))
        total = int((now - datetime.timedelta(minutes=1) - start).total_seconds()) // 4 * 4
        if total < 600:
            self.skipTest("the agency's day has only just begun")
        rows = []
        for i, client in enumerate(["casa-lumbre", "casa-lumbre", "verdemar-hoteles", "casa-lumbre"]):
            begin = start + datetime.timedelta(seconds=i * total // 4)
            end = begin + datetime.timedelta(seconds=total // 4)
            rows.append((f"{prefix}-{i}", begin.isoformat(), end.isoformat(), total // 4, "Code", f"e2e_{i}.cpp",
                         client, "development", 0.8))
        with sqlite3.connect(db, timeout=10) as conn:
            conn.executemany("INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, "
                             "window_title, client_id, category, confidence_score) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             rows)
        return total

    def connect(self, driver):
        server_field = by_xpath(driver, "//input[@name='server']")
        element_call(driver, server_field, "clear")
        element_call(driver, server_field, "value", {"text": self.url})
        token_field = by_xpath(driver, "//input[@name='token']")
        element_call(driver, token_field, "clear")
        element_call(driver, token_field, "value", {"text": self.token})
        element_call(driver, by_xpath(driver, "//button[contains(., 'Conectar y empezar')]"), "click")

    def start_connected(self, driver):
        """Starts the tracker, seeds today's blocks, connects through the connection screen and
        waits until the server has them; returns the tracker's store and the seconds seeded."""
        driver.start(shell.PROGRAM, ["--automation"])
        self.assertTrue(shell.wait_for(shell.main_window, 60), "no main window")
        db = os.path.join(self.data, "tracker.db")
        self.assertTrue(shell.wait_for(lambda: os.path.isfile(db), 10))
        driver.wait_for_page()
        if not driver.execute("return !!document.querySelector('#root')"):
            self.skipTest("the packed page is the stand-in page, not the built one")
        seeded = self.seed_today(db)

        self.assertTrue(shell.wait_for(lambda: "Conecta tu Orbanel Tracker" in page_text(driver), 30),
                        "no connection screen")
        self.connect(driver)
        # Connecting starts an upload at once; the server then has the day.
        self.assertTrue(shell.wait_for(lambda: (self.team_seconds() or 0) >= seeded, 60),
                        f"the server did not receive today's blocks: {self.team_seconds()} of {seeded} s")
        return db, seeded

    def test_uploads_reach_the_team_view_until_the_token_is_revoked(self):
        driver = shell.WebDriver()
        try:
            db, _ = self.start_connected(driver)
            element_call(driver, by_xpath(driver, "//nav//*[normalize-space(text())='Equipo']"), "click")
            expected = hours_text(self.team_seconds())

            def member_listed():
                text = page_text(driver)
                return MEMBER in text and expected in text and "Vista admin" in text
            self.assertTrue(shell.wait_for(member_listed, 40, 0.5),
                            f"the Team view does not list {MEMBER} with {expected}: {page_text(driver)[:600]!r}")

            revoked = subprocess.run([SERVER, "revoke", "--data", self.server_dir, MEMBER],
                                     capture_output=True, text=True, timeout=60)
            self.assertEqual(revoked.returncode, 0, revoked.stderr)
            element_call(driver, by_xpath(driver, "//button[contains(., 'Refrescar')]"), "click")
            self.assertTrue(shell.wait_for(lambda: "No se pudo cargar el equipo\nToken inválido o revocado."
                                           in page_text(driver), 30),
                            f"the Team view did not report the refused token: {page_text(driver)[:600]!r}")

            # Settings offers another token; the revoked one is refused with its text.
            element_call(driver, by_xpath(driver, "//nav//*[normalize-space(text())='Ajustes']"), "click")
            change = "//button[contains(., 'Cambiar servidor o token')]"
            self.assertTrue(shell.wait_for(lambda: "Cambiar servidor o token" in page_text(driver), 30))
            element_call(driver, by_xpath(driver, change), "click")
            self.assertTrue(shell.wait_for(lambda: "Conecta tu Orbanel Tracker" in page_text(driver), 30))
            self.assertEqual(driver.execute("return document.querySelector('input[name=server]').value"), self.url)
            self.connect(driver)
            self.assertTrue(shell.wait_for(lambda: "Token inválido o revocado." in page_text(driver), 30),
                            f"no refusal on the connection screen: {page_text(driver)[:600]!r}")

            # Work goes on while the token is refused; the administrator adds the member again and
            # the new token takes what waited to the server.
            with sqlite3.connect(db, timeout=10) as conn:
                conn.execute("DELETE FROM activities WHERE id LIKE 'e2e-%'")
            waiting = self.seed_today(db, "after-revoke")
            added = subprocess.run([SERVER, "add-member", "--data", self.server_dir, MEMBER, "--admin"],
                                   capture_output=True, text=True, timeout=60)
            self.assertEqual(added.returncode, 0, added.stderr)
            self.token = added.stdout.strip().splitlines()[-1]
            self.connect(driver)

            def waiting_rows():
                with sqlite3.connect(db, timeout=10) as conn:
                    return conn.execute("SELECT COUNT(*) FROM activities WHERE id LIKE 'after-revoke-%' "
                                        "AND synced = 0").fetchone()[0]
            # Marked synced only once the server accepted them with the new token.
            self.assertTrue(shell.wait_for(lambda: waiting_rows() == 0, 60),
                            f"{waiting_rows()} rows still wait: {page_text(driver)[:600]!r}")
            self.assertTrue(shell.wait_for(lambda: (self.team_seconds() or 0) >= waiting, 30),
                            f"the server does not count them: {self.team_seconds()} of {waiting} s")
        finally:
            driver.close()
        with open(os.path.join(self.server_dir, "serve.err")) as f:
            log = f.read()
        self.assertNotIn(self.token, log)
        self.assertIn('"POST /api/sync" 200 member="Marta Olivares"', log)

    def test_a_client_corrected_in_the_page_reaches_the_server(self):
        driver = shell.WebDriver()
        try:
            _, seeded = self.start_connected(driver)
            block = seeded // 4
            self.assertEqual(self.server_clients(), {"e2e-0": "casa-lumbre", "e2e-1": "casa-lumbre",
                                                     "e2e-2": "verdemar-hoteles", "e2e-3": "casa-lumbre"})

            # Each row's client pill opens the picker; one row takes another client, one none.
            for title, choice in [("e2e_0.cpp", "Andes Outdoor"), ("e2e_2.cpp", "Sin cliente")]:
                row = (f"//*[@data-testid='activity-row']"
                       f"[.//*[@data-testid='row-title' and contains(@title, '{title}')]]")
                self.assertTrue(shell.wait_for(lambda: shown(driver, row), 30),
                                f"no row for {title}: {page_text(driver)[:600]!r}")
                element_call(driver, by_xpath(driver, f"{row}//button[@aria-haspopup='listbox']"), "click")
                option = (f"{row}//*[@role='listbox' and @aria-label='Asignar cliente']"
                          f"//*[@role='option'][normalize-space(.)='{choice}']")
                element_call(driver, by_xpath(driver, option), "click")

            def rows_show_the_corrections():
                moved = shown(driver, "//*[@data-testid='activity-row'][.//*[contains(@title, 'e2e_0.cpp')]]"
                                      "//*[@data-testid='client-chip'][normalize-space(.)='Andes Outdoor']")
                cleared = shown(driver, "//*[@data-testid='activity-row' and @data-kind='unclassified']"
                                        "[.//*[contains(@title, 'e2e_2.cpp')]][contains(., 'Sin clasificar')]")
                return moved and cleared
            self.assertTrue(shell.wait_for(rows_show_the_corrections, 30, 0.25),
                            f"the rows do not show the new clients: {page_text(driver)[:600]!r}")

            # The sync loop's first pass may carry them already; a pass asked for now does otherwise.
            answer = driver.execute_async(shell.ROUND_TRIP, [{"id": 930001, "cmd": "sync_now", "args": {}}])
            self.assertTrue(answer["ok"], answer)
            expected = {"e2e-0": "andes-outdoor", "e2e-1": "casa-lumbre", "e2e-2": None, "e2e-3": "casa-lumbre"}
            self.assertTrue(shell.wait_for(lambda: self.server_clients() == expected, 30, 0.25),
                            f"the server stores {self.server_clients()}")
            # The day's figures follow the stored rows: the cleared block counts under no client.
            by_client = {c["clientId"]: c["seconds"] for c in self.team_member()["byClient"]}
            self.assertEqual(by_client, {"casa-lumbre": 2 * block, "andes-outdoor": block})
        finally:
            driver.close()

    def console(self, method, path, body=None, cookie=None, csrf=None):
        """One request of the console's page: its answer's status, JSON and headers."""
        headers = {"Content-Type": "application/json", "Origin": self.url}
        if cookie:
            headers["Cookie"] = cookie
        if csrf:
            headers["X-Orbanel-CSRF"] = csrf
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, headers=headers, method=method)
        with urllib.request.urlopen(request, timeout=10) as r:
            text = r.read()
            return r.status, json.loads(text) if text else None, r.headers

    def console_sign_in(self):
        """Signs the administrator in the way the link's page does; returns the session cookie
        and the anti-forgery token."""
        link = subprocess.run([SERVER, "console-link", "--data", self.server_dir, MEMBER, "--url", self.url],
                              capture_output=True, text=True, timeout=60)
        if link.returncode != 0 and "console-link" not in link.stdout + link.stderr:
            self.skipTest("this server has no console")
        self.assertEqual(link.returncode, 0, link.stderr)
        secret = link.stdout.strip().splitlines()[-1].split("#", 1)[1]
        status, answer, headers = self.console("POST", "/console/api/session", {"link": secret})
        self.assertEqual(status, 200, answer)
        cookie = headers["Set-Cookie"].split(";", 1)[0]
        self.assertTrue(cookie.startswith("orbanel_console="), cookie)
        return cookie, answer["csrf"]

    @staticmethod
    def device_client(db, client_id):
        """Where the device's row of a client came from and whether it is archived (None: no row)."""
        with sqlite3.connect(db, timeout=10) as conn:
            return conn.execute("SELECT origin, archived FROM clients WHERE id = ?", (client_id,)).fetchone()

    @staticmethod
    def block_clients(db, title):
        """The client of each block stored for a window title, oldest first."""
        with sqlite3.connect(db, timeout=10) as conn:
            return [row[0] for row in conn.execute("SELECT client_id FROM activities WHERE window_title = ? "
                                                   "ORDER BY timestamp_start", (title,))]

    @unittest.skipIf(not XWIN_HELPER, "needs xwin_helper (XWIN_HELPER)")
    def test_a_client_added_in_the_console_classifies_the_next_block(self):
        cookie, csrf = self.console_sign_in()
        title = "Brief Zafiro Q3"
        driver = shell.WebDriver()
        windows = None
        try:
            db, _ = self.start_connected(driver)
            # Connecting ran a sync pass: the device holds the agency's list, which starts as the seed.
            self.assertTrue(shell.wait_for(lambda: self.device_client(db, "casa-lumbre") == ("agency", 0), 30),
                            f"the device did not take the agency's list: {self.device_client(db, 'casa-lumbre')}")
            windows = subprocess.Popen([XWIN_HELPER, "--title", title, "--title", "Notas"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
            brief, notes = (windows.stdout.readline().strip() for _ in range(2))
            self.assertEqual(windows.stdout.readline().strip(), "ready")

            def stay_in(window, seconds=7):
                # A pointer move is input: the session is never idle, however long the suite has run.
                shell.xdotool("mousemove", str(200 + seconds), "200")
                shell.xdotool("windowactivate", "--sync", window)
                time.sleep(seconds)

            # Before the client exists a block naming it is no client's; the classifier has its
            # rules loaded from here on.
            stay_in(notes)
            stay_in(brief)
            stay_in(notes, 1)
            self.assertTrue(shell.wait_for(lambda: len(self.block_clients(db, title)) == 1, 20),
                            f"no block for {title!r}")
            status, client, _ = self.console("POST", "/console/api/clients",
                                             {"name": "Zafiro Digital", "color": "#0a0b0c",
                                              "keywords": ["zafiro"], "urls": []}, cookie, csrf)
            self.assertEqual(status, 201, client)
            self.assertNotEqual(self.block_clients(db, title), [client["id"]])

            # One sync pass brings it; the next block, well inside a minute, is the new client's.
            answer = driver.execute_async(shell.ROUND_TRIP, [{"id": 930002, "cmd": "sync_now", "args": {}}])
            self.assertTrue(answer["ok"], answer)
            self.assertTrue(shell.wait_for(lambda: self.device_client(db, client["id"]) == ("agency", 0), 30),
                            "the sync pass did not bring the new client")
            stay_in(brief)
            stay_in(notes, 1)
            self.assertTrue(shell.wait_for(lambda: len(self.block_clients(db, title)) == 2, 20),
                            f"no second block for {title!r}")
            self.assertEqual(self.block_clients(db, title)[1], client["id"])
        finally:
            if windows:
                windows.stdin.close()
                windows.terminate()
                windows.wait(10)
                windows.stdout.close()
            driver.close()


if __name__ == "__main__":
    runner.main()
