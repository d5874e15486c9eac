"""Stands in for the versions before the web data moved: a WebKit view with the engine's
default data folders, named after the program ("tovrin"), loads URL until its page has
written its storage, then ends. Usage: old_version.py URL"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

GLib.set_prgname("tovrin")
window = Gtk.Window()
view = WebKit2.WebView()
window.add(view)
window.show_all()


def loaded(view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        # The storage is written behind the page; give it a moment before ending.
        GLib.timeout_add(1500, Gtk.main_quit)


view.connect("load-changed", loaded)
view.load_uri(sys.argv[1])
GLib.timeout_add(20000, Gtk.main_quit)
Gtk.main()
