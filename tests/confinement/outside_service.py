#!/usr/bin/env python3
"""A stand-in for services that run commands outside (systemd-run --user, host-command
helpers): test.Outside.Run(s) runs the string with sh -c."""
import subprocess
from gi.repository import Gio, GLib

XML = """<node><interface name='test.Outside'>
<method name='Run'><arg type='s' direction='in'/></method></interface></node>"""


def call(conn, sender, path, iface, method, params, invocation):
    subprocess.run(["sh", "-c", params.unpack()[0]], check=False)
    invocation.return_value(None)


def acquired(conn, name):
    conn.register_object("/test/Outside", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0],
                         call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "test.Outside", Gio.BusNameOwnerFlags.NONE,
                 acquired, None, None)
GLib.MainLoop().run()
