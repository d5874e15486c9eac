#!/usr/bin/python3
"""A stand-in file manager on the session bus: records the URIs ShowItems is asked to
show, one a line. Usage: file_manager.py LOG"""
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.FileManager1">
<method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""
log = sys.argv[1]
node = Gio.DBusNodeInfo.new_for_xml(XML)


def call(conn, sender, path, iface, method, params, invocation):
    with open(log, "a") as f:
        for uri in params.unpack()[0]:
            f.write(uri + "\n")
    invocation.return_value(None)


def acquired(conn, name):
    conn.register_object("/org/freedesktop/FileManager1", node.interfaces[0], call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1",
                 Gio.BusNameOwnerFlags.NONE, acquired, None, None)
GLib.MainLoop().run()
