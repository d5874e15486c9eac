#!/usr/bin/python3
"""A stand-in for the desktop's notification service on the session bus: it owns
org.freedesktop.Notifications, appends each call it gets to LOG as a JSON line, and clicks
a notification when asked (ru.tovrin.test.Clicker.Click(id) emits ActionInvoked(id,
"default")). Usage: notification_service.py LOG"""
import json
import sys

from gi.repository import Gio, GLib

log_path = sys.argv[1]
XML = """<node>
 <interface name="org.freedesktop.Notifications">
  <method name="Notify">
   <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
   <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
   <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
   <arg type="s" direction="out"/><arg type="s" direction="out"/>
   <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
 </interface>
 <interface name="ru.tovrin.test.Clicker">
  <method name="Click"><arg type="u" direction="in"/></method>
 </interface>
</node>"""
PATH = "/org/freedesktop/Notifications"
last_id = 0


def record(entry):
    with open(log_path, "a") as f:
        f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def on_call(conn, sender, path, interface, method, params, invocation):
    global last_id
    args = params.unpack()
    if method == "Notify":
        app_name, replaces, icon, summary, body, actions, hints, _timeout = args
        last_id = replaces or last_id + 1
        record({"call": "Notify", "id": last_id, "app_name": app_name, "app_icon": icon,
                "summary": summary, "body": body, "actions": actions,
                "desktop_entry": hints.get("desktop-entry"), "image_path": hints.get("image-path")})
        invocation.return_value(GLib.Variant("(u)", (last_id,)))
    elif method == "CloseNotification":
        record({"call": "CloseNotification", "id": args[0]})
        invocation.return_value(None)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tovrin", "1", "1.2")))
    elif method == "Click":
        conn.emit_signal(None, PATH, "org.freedesktop.Notifications", "ActionInvoked",
                         GLib.Variant("(us)", (args[0], "default")))
        record({"call": "Click", "id": args[0]})
        invocation.return_value(None)


def on_bus(conn, _name):
    for interface in Gio.DBusNodeInfo.new_for_xml(XML).interfaces:
        conn.register_object(PATH, interface, on_call, None, None)


def on_name(_conn, name):
    record({"call": "owned", "name": name})


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                 Gio.BusNameOwnerFlags.NONE, on_bus, on_name, None)
GLib.MainLoop().run()
