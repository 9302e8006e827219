#!/usr/bin/python3
"""A plain Wayland window with a given application id and title, shown until the process is
ended: the windows the desktop tests focus in turn.

Usage: titled_window.py APP_ID TITLE"""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

app_id, title = sys.argv[1], sys.argv[2]
# GTK names the Wayland surface's application id after the program.
GLib.set_prgname(app_id)
window = Gtk.Window(title=title)
window.set_default_size(480, 320)
window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
Gtk.main()
