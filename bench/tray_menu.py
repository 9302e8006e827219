#!/usr/bin/python3
"""Works the tray menu of the running tracker over D-Bus, as a desktop's panel does, for
bench/shell_startup.sh:
  tray_menu.py open            the panel is about to open the menu (AboutToShow and the "opened" event)
  tray_menu.py show            a click on "Mostrar / Ocultar"
  tray_menu.py open-show SECS  the menu opened, then that entry clicked SECS seconds later
"show" and "open-show" print the moment of the click (ms since the epoch): the figures count from
there, as this program's own start is no part of them.
Exits 1 when no tray item or no such menu entry is found."""
import sys
import time

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, iface, method, args, reply=None):
    return bus.call_sync(name, path, iface, method, args, reply, Gio.DBusCallFlags.NONE, 20000, None)


items = call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
             GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"))).unpack()[0]
if not items:
    sys.exit("no tray item registered")
# The stand-in watcher keeps items of programs that have ended: the newest live one is ours.
name = path = menu = None
for entry in reversed(items):
    name, _, rest = entry.partition("/")
    path = "/" + rest if rest else "/StatusNotifierItem"
    try:
        menu = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                    GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu"))).unpack()[0]
        break
    except GLib.Error as error:
        print(f"tray item {entry}: {error.message}", file=sys.stderr)
        continue
if menu is None:
    sys.exit("no live tray item")



def open_menu():
    call(name, menu, "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)))
    call(name, menu, "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (0, "opened", GLib.Variant("i", 0), 0)))


def click_show():
    layout = call(name, menu, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, []))).unpack()[1]
    ids = [child[0] for child in layout[2] if child[1].get("label") == "Mostrar / Ocultar"]
    if not ids:
        sys.exit("no Mostrar / Ocultar entry")
    print(time.time_ns() // 1_000_000, flush=True)
    call(name, menu, "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))


if sys.argv[1] == "open":
    open_menu()
elif sys.argv[1] == "show":
    click_show()
elif sys.argv[1] == "open-show" and len(sys.argv) == 3:
    open_menu()
    time.sleep(float(sys.argv[2]))
    click_show()
else:
    sys.exit("usage: tray_menu.py open|show|open-show SECONDS")
