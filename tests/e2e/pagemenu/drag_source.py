#!/usr/bin/python3
"""A small window that offers URIS as text/uri-list to whoever takes a drag from it.
Usage: drag_source.py TITLE URI..."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

title, uris = sys.argv[1], sys.argv[2:]
window = Gtk.Window(title=title)
window.set_default_size(160, 120)
area = Gtk.EventBox()
area.add(Gtk.Label(label="drag me"))
window.add(area)
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                     [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
area.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris(uris))

window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
