#!/usr/bin/python3
"""The Debian packages as an agency installs them, on this machine (as root, as in CI):
builds both from the Release build folder, checks them with lintian, installs them with
`apt-get install ./...deb`, starts the server from its unit's command line (with systemd where
it runs), adds a member with the installed tool, starts the installed tracker on a private
desktop and sees its upload arrive; then removes both and finds nothing left but the server's
data and settings, and after the purge nothing at all. Whatever happens, the machine is left
without the packages (and without the service's user when the test made it).

Usage: deb_install_test.py SOURCE_DIR RELEASE_BUILD_DIR
       (inside desktop_session.sh: deb_install_test.py --tracker SERVER_URL TOKEN ACTIVITY_ID)
Exit status 77: skipped (not root, no apt-get, or a server of this machine's own in the way).
"""
import datetime
import glob
import grp
import json
import os
import pwd
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "support"))
from files import read  # noqa: E402
from waiting import wait_for  # noqa: E402

PACKAGES = ("orbanel-tracker", "orbanel-server")
SERVICE = "orbanel-server.service"
USER = "orbanel"
DATA = "/var/lib/orbanel-server"
SETTINGS_DIR = "/etc/orbanel-server"
SETTINGS = SETTINGS_DIR + "/server.env"
UNIT = "/lib/systemd/system/" + SERVICE
APP_ID = "com.vestrahold.tracker"
MEMBER = "Marta Olivares"
# What a run that was killed before its clean-up installed, for the next run to take away.
LEFT_BY_A_KILLED_RUN = "/var/tmp/orbanel-deb-install-test.json"
# Taken away at the end; only where systemd runs.
DROP_IN = "/run/systemd/system/orbanel-server.service.d/deb-install-test.conf"
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300", "-o", "APT::Install-Recommends=false"]
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(77)


def run(args, timeout=300, **kwargs):
    """Runs a command; its output when it succeeds, else an AssertionError with what it said."""
    done = subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed ({done.returncode}):\n{done.stdout[-3000:]}{done.stderr[-3000:]}")
    return done.stdout


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def package_state(name):
    done = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}", name], capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else ""  # "ii", "rc", "un" or none


def user_exists(name):
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False


def as_service_user():
    return ["setpriv", "--reuid", USER, "--regid", USER, "--init-groups", "--"]


# ---- the unit's command line, as systemd reads it -------------------------------------------

def unit_service_section(path):
    """The [Service] keys of a unit file, continuation lines joined (the last value of a key)."""
    keys, section, pending = {}, None, ""
    for raw in read(path).splitlines():
        line = pending + raw.strip()
        pending = ""
        if line.endswith("\\"):
            pending = line[:-1] + " "
            continue
        if not line or line.startswith(("#", ";")):
            continue
        if line.startswith("["):
            section = line
        elif section == "[Service]" and "=" in line:
            key, value = line.split("=", 1)
            keys[key.strip()] = value.strip()
    return keys


def environment_file(path):
    values = {}
    for line in read(path).splitlines():
        line = line.strip()
        if line and not line.startswith(("#", ";")) and "=" in line:
            key, value = line.split("=", 1)
            values[key.strip()] = value.strip().strip('"')
    return values


def exec_words(line, env):
    """ExecStart's words with systemd's expansion: "$NAME" alone is split at white space (no
    word when empty), "${NAME}" is one word."""
    words = []
    for word in line.split():
        alone = re.fullmatch(r"\$([A-Za-z_][A-Za-z0-9_]*)", word)
        if alone:
            words.extend(env.get(alone.group(1), "").split())
        else:
            words.append(re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}", lambda m: env.get(m.group(1), ""), word))
    return words


# ---- inside the private desktop: the installed tracker uploads one activity ------------------

def tracker_uploads(url, token, activity):
    data = os.path.join(os.environ["XDG_DATA_HOME"], APP_ID)
    db = os.path.join(data, "tracker.db")
    log_path = os.path.join(os.environ["ORBANEL_SESSION_ROOT"], "tracker.log")

    def start(env):
        with open(log_path, "a") as log:
            return subprocess.Popen(["/usr/bin/orbanel-tracker", "--hidden"], env=env, stdout=log, stderr=log,
                                    stdin=subprocess.DEVNULL)

    def stop(tracker):
        tracker.terminate()
        tracker.wait(20)
        # Its window program ends with it.
        wait_for(lambda: not any(exe_of(p).endswith("/orbanel_window") for p in os.listdir("/proc") if p.isdigit()), 10)

    def table_ready():
        try:
            with sqlite3.connect(db, timeout=5) as conn:
                return conn.execute("SELECT COUNT(*) FROM sqlite_master WHERE name = 'activities'").fetchone()[0] == 1
        except sqlite3.Error:
            return False

    def synced():
        with sqlite3.connect(db, timeout=5) as conn:
            row = conn.execute("SELECT synced FROM activities WHERE id = ?", (activity,)).fetchone()
            return bool(row and row[0])

    # First without a token: the tracker makes its store, which gets one finished block to upload.
    base = {k: v for k, v in os.environ.items() if k != "ORBANEL_TRACKER_DEVICE_TOKEN"}
    base["ORBANEL_TRACKER_API_URL"] = url
    tracker = start(base)
    try:
        check(wait_for(table_ready, 60), f"the installed tracker made no store: {read(log_path)[-2000:]}")
    finally:
        stop(tracker)
    end = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0) - datetime.timedelta(minutes=2)
    start_at = end - datetime.timedelta(minutes=10)
    with sqlite3.connect(db, timeout=10) as conn:
        conn.execute("INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, "
                     "window_title, client_id, category, confidence_score) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     (activity, start_at.isoformat(), end.isoformat(), 600, "Code", "deb_install.cpp",
                      "casa-lumbre", "development", 0.8))
    # Then with the member's token: the first sync pass, 10 s after the start, takes it.
    tracker = start(dict(base, ORBANEL_TRACKER_DEVICE_TOKEN=token))
    try:
        check(wait_for(synced, 60, 0.5), f"the installed tracker did not upload: {read(log_path)[-2000:]}")
    finally:
        stop(tracker)
    print("the installed tracker uploaded its activity")


def exe_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return ""


# ---- the test ------------------------------------------------------------------------------

class Machine:
    """What the test changed on this machine, so that it can be put back whatever happens."""

    def __init__(self, recorded=None):
        recorded = recorded or {}
        self.installed = bool(recorded)
        self.user_made = recorded.get("userMade", False)
        # Process groups of the programs started (the server, the private desktop), each with a
        # word of its command line, so that a recorded id taken since by another program is spared.
        self.groups = recorded.get("processGroups", [])
        self.server = None
        self.systemd = os.path.isdir("/run/systemd/system")

    def record(self):
        with open(LEFT_BY_A_KILLED_RUN, "w") as f:
            json.dump({"userMade": self.user_made, "processGroups": self.groups}, f)

    def start(self, args, word, **kwargs):
        """Starts a program in a process group of its own, and records it."""
        process = subprocess.Popen(args, start_new_session=True, **kwargs)
        self.groups.append([process.pid, word])
        self.record()
        return process

    def end_groups(self):
        for signal_number in (signal.SIGTERM, signal.SIGKILL):
            alive = [pgid for pgid, word in self.groups if word.encode() in read_bytes(f"/proc/{pgid}/cmdline")]
            for pgid in alive:
                try:
                    os.killpg(pgid, signal_number)
                except OSError:
                    pass
            if not alive or wait_for(lambda: not any(os.path.exists(f"/proc/{g}") for g in alive), 10):
                break
        self.groups = []

    def clean_up(self):
        self.end_groups()
        if self.systemd and os.path.exists(DROP_IN):
            subprocess.run(["systemctl", "stop", SERVICE], capture_output=True)
            os.remove(DROP_IN)
            subprocess.run(["systemctl", "daemon-reload"], capture_output=True)
        if self.installed:
            present = [p for p in PACKAGES if package_state(p) not in ("", "un")]
            if present:
                subprocess.run(APT + ["purge"] + present, capture_output=True, env=APT_ENV, timeout=300)
            if self.user_made and user_exists(USER):
                subprocess.run(["userdel", USER], capture_output=True)
            try:
                grp.getgrnam(USER)
                if self.user_made:
                    subprocess.run(["groupdel", USER], capture_output=True)
            except KeyError:
                pass
            if os.path.exists(LEFT_BY_A_KILLED_RUN):
                os.remove(LEFT_BY_A_KILLED_RUN)
        left = [p for p in PACKAGES if package_state(p) not in ("", "un")]
        if left:
            print(f"WARNING: could not purge {' '.join(left)}; run: apt-get purge {' '.join(left)}", file=sys.stderr)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def stopwatch():
    begun = time.monotonic()
    return lambda: f"{time.monotonic() - begun:.1f} s"


def project_version(source):
    return re.search(r"project\(orbanel_tracker VERSION (\S+)", read(os.path.join(source, "CMakeLists.txt"))).group(1)


def build_packages(source, build):
    # CI (./scripts/test) asks for warnings as errors; the folder keeps the choice for ./scripts/run.
    werror = ["-DORBANEL_WERROR=ON"] if os.environ.get("ORBANEL_WERROR") == "ON" else []
    if not os.path.isfile(os.path.join(build, "build.ninja")):
        # As ./scripts/run configures it, so that both share the programs.
        run(["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
             "-DORBANEL_BUILD_TESTS=OFF", "-DORBANEL_BUILD_BENCH=OFF", *werror])
    elif werror:
        run(["cmake", "-S", source, "-B", build, *werror])
    # The packages' programs only (the folder builds no tests), then the packages alone.
    run(["cmake", "--build", build, "--target", "orbanel_tracker", "orbanel_window", "orbanel_server"], timeout=3600)
    run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake")], cwd=build, timeout=600)
    version = project_version(source)
    debs = {p: os.path.join(build, "release", f"{p}_{version}_amd64.deb") for p in PACKAGES}
    for path in debs.values():
        check(os.path.isfile(path), f"cpack wrote no {path}")
    return debs


# Where the packages, their maintainer scripts, systemd's helpers and dpkg put files of theirs.
LOOKED_AT = ("/etc", "/etc/systemd/system", "/etc/systemd/system/*.wants", "/var/lib", "/var/lib/dpkg/info",
             "/var/lib/systemd/deb-systemd-helper-*", "/var/lib/systemd/deb-systemd-helper-*/*.wants", "/usr/bin",
             "/usr/lib", "/lib/systemd/system", "/usr/share/doc", "/usr/share/applications", "/usr/share/metainfo",
             "/usr/share/icons/hicolor/*/apps")


def ours_on_the_machine():
    """Every file or folder there that bears one of the packages' names."""
    found = set()
    for pattern in LOOKED_AT:
        for folder in glob.glob(pattern):
            for name in os.listdir(folder):
                if "orbanel" in name or APP_ID in name:
                    found.add(os.path.join(folder, name))
    return found


def contents(deb):
    """The paths a package holds, as they will be on this machine."""
    paths = []
    for line in run(["dpkg-deb", "-c", deb]).splitlines():
        name = line.split(None, 5)[5].split(" -> ")[0]
        path = os.path.normpath("/" + name.lstrip(".").lstrip("/"))
        if path != "/":
            paths.append(path)
    return paths


def start_server(machine):
    """The installed server, from its unit's own command line; its address."""
    service = unit_service_section(UNIT)
    check(service.get("User") == USER and service.get("EnvironmentFile") == SETTINGS, f"the unit reads {service}")
    if machine.systemd:
        port = free_port()
        os.makedirs(os.path.dirname(DROP_IN), exist_ok=True)
        with open(DROP_IN, "w") as f:
            f.write(f"[Service]\nEnvironment=ORBANEL_LISTEN=127.0.0.1:{port}\n")
        run(["systemctl", "daemon-reload"])
        run(["systemctl", "restart", SERVICE])
        url = f"http://127.0.0.1:{port}"
    else:
        env = environment_file(SETTINGS)
        check(env.get("ORBANEL_LISTEN") == "127.0.0.1:8080", f"the settings' address: {env}")
        # A port of its own rather than the default one, which this machine may be using.
        env["ORBANEL_LISTEN"] = "127.0.0.1:0"
        words = exec_words(service["ExecStart"], env)
        check(words[:2] == ["/usr/bin/orbanel-server", "serve"], f"ExecStart: {words}")
        machine.log = tempfile.NamedTemporaryFile("w+", prefix="orbanel-server-", suffix=".log")
        machine.server = machine.start(as_service_user() + words, "orbanel-server", stdout=subprocess.PIPE,
                                       stderr=machine.log, text=True, env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
        line = machine.server.stdout.readline()
        match = re.search(r"listening on (http://\S+)", line)
        check(match, f"the installed server did not start: {line!r} {read(machine.log.name)[-2000:]}")
        url = match.group(1)

    def healthy():
        try:
            with urllib.request.urlopen(url + "/healthz", timeout=5) as answer:
                return answer.status == 200
        except OSError:
            return False
    check(wait_for(healthy, 30, 0.2), f"the installed server does not answer at {url}")
    return url


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def mode_of(path):
    info = os.stat(path)
    return pwd.getpwuid(info.st_uid).pw_name, grp.getgrgid(info.st_gid).gr_name, oct(info.st_mode & 0o777)


def main(source, build):
    if os.geteuid() != 0:
        skip("installing the Debian packages needs root (as in CI)")
    for tool in ("apt-get", "dpkg-deb", "cpack", "setpriv"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    if os.path.exists(LEFT_BY_A_KILLED_RUN):
        with open(LEFT_BY_A_KILLED_RUN) as f:
            recorded = json.load(f)
        print("taking away what a killed run left installed")
        Machine(recorded).clean_up()
    machine = Machine()
    for p in PACKAGES:
        if package_state(p) not in ("", "un"):
            skip(f"{p} is installed on this machine; the test would remove it")
    for path in (DATA, SETTINGS_DIR):
        if os.path.exists(path):
            skip(f"{path} exists on this machine; the test would remove it")

    def stop_signal(number, _frame):
        raise SystemExit(f"stopped by signal {number}")
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, stop_signal)

    total = stopwatch()
    took = stopwatch()
    debs = build_packages(source, build)
    print(f"built the packages in {took()}: " +
          ", ".join(f"{os.path.basename(d)} {os.path.getsize(d) / 1e6:.1f} MB" for d in debs.values()))
    new_paths = [p for d in debs.values() for p in contents(d) if not os.path.lexists(p)]
    before = ours_on_the_machine()

    lintian = None
    try:
        # lintian reads the packages while the rest runs; its verdict is taken at the end.
        if shutil.which("lintian"):
            lintian_took = stopwatch()
            lintian_said = tempfile.TemporaryFile("w+")
            lintian = subprocess.Popen(["lintian", "--fail-on", "error", *debs.values()], stdout=lintian_said,
                                       stderr=subprocess.STDOUT, text=True)
        took = stopwatch()
        machine.user_made = not user_exists(USER)
        machine.installed = True
        machine.record()
        run(APT + ["install"] + list(debs.values()), env=APT_ENV)
        print(f"installed both with apt-get in {took()}")

        # Where everything went.
        check(os.path.realpath("/usr/bin/orbanel-tracker") == "/usr/lib/orbanel-tracker/bin/orbanel_tracker",
              "/usr/bin/orbanel-tracker does not lead to the program")
        for path in ("/usr/lib/orbanel-tracker/bin/orbanel_window", "/usr/lib/orbanel-tracker/share/orbanel-tracker/packaged",
                     f"/usr/share/applications/{APP_ID}.desktop", f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
                     f"/usr/share/icons/hicolor/256x256/apps/{APP_ID}.png", "/usr/bin/orbanel-server", UNIT, SETTINGS):
            check(os.path.isfile(path), f"{path} is not installed")
        check(not os.path.exists("/usr/lib/orbanel-tracker/share/orbanel-tracker/self-updating"),
              "the package carries the release install's mark")
        check("Exec=orbanel-tracker\n" in read(f"/usr/share/applications/{APP_ID}.desktop"), "the menu entry's Exec")
        user = pwd.getpwnam(USER)
        check(user.pw_uid < 1000 and user.pw_shell.endswith("nologin"), f"{USER} is not a system user: {user}")
        check(mode_of(DATA) == (USER, USER, "0o700"), f"{DATA}: {mode_of(DATA)}")
        check(mode_of(SETTINGS_DIR) == ("root", USER, "0o750"), f"{SETTINGS_DIR}: {mode_of(SETTINGS_DIR)}")

        took = stopwatch()
        url = start_server(machine)
        added = run(as_service_user() + ["/usr/bin/orbanel-server", "add-member", "--data", DATA, MEMBER, "--admin"],
                    timeout=60, env={"PATH": "/usr/bin:/bin"})
        token = added.strip().splitlines()[-1]
        activity = f"deb-install-{os.getpid()}"
        session = os.path.join(source, "tests", "shell", "desktop_session.sh")
        desktop = machine.start([session, "--display", "--keyring", "--", "/usr/bin/python3", os.path.realpath(__file__),
                                 "--tracker", url, token, activity], "desktop_session.sh", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        out, err = desktop.communicate(timeout=240)
        print("\n".join(line for line in out.splitlines() if line.startswith("the installed tracker")))
        check(desktop.returncode == 0, f"the installed tracker's run failed ({desktop.returncode}):\n{err[-3000:]}")
        with sqlite3.connect(f"file:{DATA}/server.db?mode=ro", uri=True, timeout=10) as conn:
            stored = conn.execute("SELECT duration_seconds FROM activities WHERE id = ?", (activity,)).fetchall()
        check(stored == [(600,)], f"the server stores {stored} for the tracker's activity")
        print(f"the server has the installed tracker's upload ({took()})")

        took = stopwatch()
        if machine.server:
            machine.server.terminate()
            machine.server.wait(10)
        elif machine.systemd:
            run(["systemctl", "stop", SERVICE])
        run(APT + ["remove"] + list(PACKAGES), env=APT_ENV)
        # Debian keeps a removed package's settings, dpkg's record of them and the service's
        # enablement until the purge; this package keeps the server's data too.
        kept = (DATA, SETTINGS_DIR, "/etc/systemd/system/", "/var/lib/systemd/deb-systemd-helper-",
                "/var/lib/dpkg/info/orbanel-server.")
        left = sorted(p for p in (set(new_paths) | ours_on_the_machine()) - before
                      if os.path.lexists(p) and not p.startswith(kept))
        check(not left, f"left after removing: {left}")
        check(os.path.isfile(SETTINGS), "removing took the settings")
        check(os.path.isfile(f"{DATA}/server.db"), "removing took the server's data")
        check(package_state("orbanel-tracker") in ("", "un"), "the tracker left settings behind")
        run(APT + ["purge", "orbanel-server"], env=APT_ENV)
        left = sorted(p for p in (set(new_paths) | ours_on_the_machine()) - before if os.path.lexists(p))
        check(not left, f"left after purging: {left}")
        check(all(package_state(p) in ("", "un") for p in PACKAGES), "the packages are still known to dpkg")
        print(f"removed (the data kept) and purged (nothing left) in {took()}")
        if lintian:
            lintian.wait(600)
            lintian_said.seek(0)
            check(lintian.returncode == 0, f"lintian found errors:\n{lintian_said.read()}")
            print(f"lintian found no errors ({lintian_took()} beside the rest)")
    finally:
        if lintian and lintian.poll() is None:
            lintian.kill()
        machine.clean_up()
    print(f"the packaging test took {total()} in all")


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--tracker":
        tracker_uploads(*sys.argv[2:])
    elif len(sys.argv) == 3:
        try:
            main(os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2]))
        except AssertionError as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            sys.exit(1)
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
