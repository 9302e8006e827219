#!/usr/bin/python3
"""Takes the keyring's system prompter name on the bus and never answers a prompt: the keyring
then waits forever for its unlock dialog, as it does on a desktop where nobody is looking."""
from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.gnome.keyring.internal.Prompter">
    <method name="BeginPrompting"><arg type="o" direction="in"/></method>
    <method name="PerformPrompt">
      <arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="s" direction="in"/>
    </method>
    <method name="StopPrompting"><arg type="o" direction="in"/></method>
  </interface>
</node>"""


def on_call(conn, sender, path, iface, method, params, invocation):
    invocation.return_value(None)  # accepted, and then silence


def on_bus(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object("/org/gnome/keyring/Prompter", info, on_call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.gnome.keyring.SystemPrompter", Gio.BusNameOwnerFlags.NONE,
                 on_bus, None, None)
GLib.MainLoop().run()
