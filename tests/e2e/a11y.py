"""What the end-to-end scripts share to read the running app through AT-SPI."""
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The page's own content; the app's native widgets are read apart from it.
PAGE_ROLES = {Atspi.Role.DOCUMENT_WEB, Atspi.Role.DOCUMENT_FRAME}


def find_app(name):
    """The application of that name on the accessibility bus, or None."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def showing(node):
    """Every showing native widget below node, depth first, the page left out."""
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None or child.get_role() in PAGE_ROLES:
            continue
        if not child.get_state_set().contains(Atspi.StateType.SHOWING):
            continue
        yield child
        yield from showing(child)


def wait(what, seconds=20):
    """What `what` gives once it is truthy (a GLib error counts as not yet), else None."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = what()
        except GLib.Error:
            value = None
        if value:
            return value
        time.sleep(0.1)
    return None
