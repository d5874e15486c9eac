"""Prints the colour of the screen's pixel at X Y as R G B."""
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

x, y = int(sys.argv[1]), int(sys.argv[2])
pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, 1, 1)
print(*pixbuf.get_pixels()[:3])
