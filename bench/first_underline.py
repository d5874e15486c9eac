"""Clicks at X Y, then types a misspelt word and a space every 50 ms until a spelling
underline (red) shows in the screen's rectangle RX RY RW RH; prints the milliseconds from
the click, or -1 after TIMEOUT seconds.
Usage: first_underline.py X Y RX RY RW RH TIMEOUT"""
import re
import subprocess
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

x, y, rx, ry, rw, rh = (int(a) for a in sys.argv[1:7])
timeout = float(sys.argv[7])
red = re.compile(rb"(?=[\x96-\xff][\x00-\x5a][\x00-\x5a])", re.DOTALL)


def underlined():
    pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), rx, ry, rw, rh)
    n = pixbuf.get_n_channels()
    stride = pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    for m in red.finditer(data):
        at = m.start()
        if (at % stride) % n == 0:
            return True
    return False


subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
start = time.monotonic()
subprocess.run(["xdotool", "click", "1"], check=True)
while time.monotonic() - start < timeout:
    subprocess.run(["xdotool", "type", "--delay", "1", "helo "], check=True)
    typed = time.monotonic()
    while time.monotonic() - typed < 0.05:
        if underlined():
            print(round((time.monotonic() - start) * 1000))
            sys.exit(0)
        time.sleep(0.005)
print(-1)
