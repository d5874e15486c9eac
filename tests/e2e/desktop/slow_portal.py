"""A settings portal that answers the color-scheme Read late: on the session bus, it owns
the portal's name and answers each Read DELAY_MS after it came with SCHEME (0 none, 1 dark,
2 light), touching ANSWERED as it does.
Usage: slow_portal.py DELAY_MS SCHEME ANSWERED"""
import pathlib
import sys

from gi.repository import Gio, GLib

delay_ms, scheme, answered = int(sys.argv[1]), int(sys.argv[2]), pathlib.Path(sys.argv[3])
interface = Gio.DBusNodeInfo.new_for_xml(
    """<node><interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>"""
).interfaces[0]


def answer(invocation):
    answered.touch()
    value = GLib.Variant("v", GLib.Variant("u", scheme))
    invocation.return_value(GLib.Variant.new_tuple(value))
    return GLib.SOURCE_REMOVE


def call(_bus, _sender, _path, _interface, _method, _params, invocation):
    GLib.timeout_add(delay_ms, answer, invocation)


def acquired(bus, _name):
    bus.register_object("/org/freedesktop/portal/desktop", interface, call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                 Gio.BusNameOwnerFlags.NONE, acquired, None, None)
GLib.MainLoop().run()
