#!/usr/bin/python3
"""Stand-ins for the desktop services the Wayland backend talks to on the session bus, for tests
on a private bus. Usage: desktop_stand_in.py gnome|kde

gnome: Mutter's idle monitor, GNOME Shell's version and extension switch, and, once "logged in"
       with our extension installed and enabled, the extension's ActiveWindow object.
kde:   KWin's /KWin and /Scripting objects; starting scripts runs ours (when its files are in
       $XDG_DATA_HOME and kwinrc switches it on), which reports the active window to the tracker.

Commands on standard input, one per line (fields separated by tabs):
  focus APP TITLE | nofocus   the focused window
  idle MILLISECONDS           Mutter's idle time
  version X                   GNOME Shell's version
  login                       GNOME Shell starts again and loads the extensions enabled then
  forge APP TITLE             another program (not KWin) calls Report
  fresh                       KWin is in its first minute: starting scripts finds none installed since
Standard output: "ready", then one line per call received ("call METHOD ARGS") and per result
of a forged report ("forged: ERROR NAME or ok").
"""
import configparser
import os
import sys

from gi.repository import Gio, GLib

MODE = sys.argv[1]
UUID = "active-window@tracker.vestrahold.com"
SCRIPT = "orbanel-active-window"
PATH = "/com/vestrahold/tracker/ActiveWindow"
IFACE = "com.vestrahold.tracker.ActiveWindow"
DATA = os.environ.get("XDG_DATA_HOME", "")
CONFIG = os.environ.get("XDG_CONFIG_HOME", "")

state = {"focus": None, "idle": 0, "version": "46", "extension": None, "script_running": False, "known": set(),
         "loaded": False, "fresh": False}
conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def say(line):
    print(line, flush=True)


def export(xml, path, on_call, on_get=None):
    return conn.register_object(path, Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0], on_call, on_get, None)


def own(name):
    Gio.bus_own_name_on_connection(conn, name, Gio.BusNameOwnerFlags.NONE, None, None)


def focus_tuple():
    f = state["focus"]
    return (True, f[0], f[1]) if f else (False, "", "")


# --- GNOME ---------------------------------------------------------------------------------------

MUTTER = """<node><interface name="org.gnome.Mutter.IdleMonitor">
  <method name="GetIdletime"><arg type="t" direction="out"/></method></interface></node>"""
SHELL = """<node><interface name="org.gnome.Shell"><property name="ShellVersion" type="s" access="read"/></interface></node>"""
EXTENSIONS = """<node><interface name="org.gnome.Shell.Extensions">
  <method name="EnableExtension"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
  </interface></node>"""
EXTENSION = """<node><interface name="com.vestrahold.tracker.ActiveWindow">
  <method name="Get"><arg type="b" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  </interface></node>"""


def enabled_in_settings():
    source = Gio.SettingsSchemaSource.get_default()
    if not source or not source.lookup("org.gnome.shell", True):
        return []
    return Gio.Settings.new("org.gnome.shell").get_strv("enabled-extensions")


def login():
    """What a new GNOME Shell does: find installed extensions, start the enabled ones."""
    installed = os.path.isfile(os.path.join(DATA, "gnome-shell", "extensions", UUID, "metadata.json"))
    state["known"] = {UUID} if installed else set()
    if state["extension"] is not None:
        conn.unregister_object(state["extension"])
        state["extension"] = None
    if installed and UUID in enabled_in_settings():
        start_extension()


def start_extension():
    if state["extension"] is None:
        state["extension"] = export(EXTENSION, PATH, lambda c, s, p, i, m, a, inv: inv.return_value(
            GLib.Variant("(bss)", focus_tuple())))


def on_extensions(c, sender, path, iface, method, args, inv):
    uuid = args.unpack()[0]
    say(f"call EnableExtension {uuid}")
    # The shell enables only extensions it found when it started.
    known = uuid in state["known"]
    if known:
        start_extension()
    inv.return_value(GLib.Variant("(b)", (known,)))


def gnome():
    export(MUTTER, "/org/gnome/Mutter/IdleMonitor/Core",
           lambda c, s, p, i, m, a, inv: inv.return_value(GLib.Variant("(t)", (state["idle"],))))
    export(SHELL, "/org/gnome/Shell", lambda *call: call[-1].return_value(None),
           lambda c, s, p, i, name: GLib.Variant("s", state["version"]))
    export(EXTENSIONS, "/org/gnome/Shell", on_extensions)
    login()
    own("org.gnome.Mutter.IdleMonitor")
    own("org.gnome.Shell")


# --- KDE -----------------------------------------------------------------------------------------

KWIN = """<node><interface name="org.kde.KWin"><method name="reconfigure"/></interface></node>"""
SCRIPTING = """<node><interface name="org.kde.kwin.Scripting">
  <method name="start"/>
  <method name="unloadScript"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
  <method name="isScriptLoaded"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
  <method name="loadScript">
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="i" direction="out"/>
  </method>
  </interface></node>"""


def script_enabled():
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read(os.path.join(CONFIG, "kwinrc"))
    switched_on = parser.get("Plugins", SCRIPT + "Enabled", fallback="false") == "true"
    main = os.path.join(DATA, "kwin", "scripts", SCRIPT, "contents", "code", "main.js")
    return switched_on and os.path.isfile(main)


def report(connection=None, value=None, on_done=None):
    """What the script's callDBus does: an asynchronous call to the tracker."""
    (connection or conn).call("com.vestrahold.tracker.ActiveWindow", PATH, IFACE, "Report",
                              GLib.Variant("(bss)", value or focus_tuple()), None, Gio.DBusCallFlags.NONE, -1,
                              None, on_done)


def on_scripting(c, sender, path, iface, method, args, inv):
    if method == "unloadScript":
        name = args.unpack()[0]
        say(f"call unloadScript {name}")
        was = state["script_running"] and name == SCRIPT
        if was:
            state["script_running"] = False
        inv.return_value(GLib.Variant("(b)", (was,)))
        return
    if method == "isScriptLoaded":
        name = args.unpack()[0]
        inv.return_value(GLib.Variant("(b)", (name == SCRIPT and (state["script_running"] or state["loaded"]),)))
        return
    if method == "loadScript":
        path, name = args.unpack()
        say(f"call loadScript {path} {name}")
        state["loaded"] = name == SCRIPT and os.path.isfile(path)
        inv.return_value(GLib.Variant("(i)", (0 if state["loaded"] else -1,)))
        return
    say("call start")
    # Starting scripts runs the enabled ones not yet running, and those loaded by their file;
    # ours reports at once. A KWin in its first minute finds only those installed at its start.
    found = script_enabled() and (not state["fresh"] or state["installed_at_start"])
    if not state["script_running"] and (found or state["loaded"]):
        state["script_running"] = True
        report()
    inv.return_value(None)


def kde():
    def on_kwin(c, s, p, i, m, a, inv):
        say("call reconfigure")
        inv.return_value(None)

    export(KWIN, "/KWin", on_kwin)
    export(SCRIPTING, "/Scripting", on_scripting)
    state["script_running"] = script_enabled()  # KWin started the scripts switched on at login
    state["installed_at_start"] = state["script_running"]
    own("org.kde.KWin")


# --- commands ------------------------------------------------------------------------------------

forger = None


def on_forged(connection, result):
    try:
        connection.call_finish(result)
        say("forged: ok")
    except GLib.Error as e:
        say("forged: " + (Gio.DBusError.get_remote_error(e) or e.message))


def on_command(channel, condition):
    global forger
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    fields = line.rstrip("\n").split("\t")
    cmd = fields[0]
    if cmd == "focus":
        state["focus"] = (fields[1], fields[2])
    elif cmd == "nofocus":
        state["focus"] = None
    elif cmd == "idle":
        state["idle"] = int(fields[1])
    elif cmd == "version":
        state["version"] = fields[1]
    elif cmd == "login":
        login()
    elif cmd == "fresh":
        state["fresh"] = True
    elif cmd == "forge":
        if forger is None:
            forger = Gio.DBusConnection.new_for_address_sync(
                Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None),
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
        report(forger, (True, fields[1], fields[2]), on_forged)
    if cmd in ("focus", "nofocus") and MODE == "kde" and state["script_running"]:
        report()  # the script follows activation and title changes
    say("done " + cmd)
    return True


gnome() if MODE == "gnome" else kde()
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                  on_command)
# Ready once the names are ours.
name = "org.gnome.Shell" if MODE == "gnome" else "org.kde.KWin"
GLib.timeout_add(20, lambda: (say("ready"), False)[1] if conn.call_sync(
    "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
    GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE, -1, None).unpack()[0] else True)
loop.run()
