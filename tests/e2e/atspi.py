#!/usr/bin/python3
"""Waits for something of the running app, read through AT-SPI: "see" a widget named or
reading TEXT, "starts": one whose text starts with TEXT, "read" the same in the page too
(not for a page that hangs), see it "gone", or "press" the button of that name.
Usage: atspi.py APP_NAME see|starts|read|gone|press TEXT SECONDS"""
import sys
import time

from a11y import PAGE_ROLES, Atspi, find_app
from gi.repository import GLib

app_name, action, text, limit = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
# A hung page does not answer for its part of the tree; it is passed over quickly.
Atspi.set_timeout(1000, 2000)


def same(found):
    return found.startswith(text) if action == "starts" else found == text


def reads(node):
    if same(node.get_name() or ""):
        return True
    return "Text" in node.get_interfaces() and same(Atspi.Text.get_text(node, 0, -1))


def matches(node):
    if action == "press":
        return node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == text and \
            node.get_state_set().contains(Atspi.StateType.SHOWING)
    return reads(node) and node.get_state_set().contains(Atspi.StateType.SHOWING)


def find(node):
    try:
        if action != "read" and node.get_role() in PAGE_ROLES:
            return None
        if matches(node):
            return node
        count = node.get_child_count()
    except GLib.Error:
        return None
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        found = find(child) if child is not None else None
        if found is not None:
            return found
    return None


start = time.monotonic()
while time.monotonic() - start < limit:
    a = node = None
    try:
        a = find_app(app_name)
        node = find(a) if a is not None else None
    except GLib.Error:
        a = None
    if action == "gone":
        if a is not None and node is None:
            sys.exit(0)
    elif node is not None:
        if action == "press":
            Atspi.Action.do_action(node, 0)
        sys.exit(0)
    time.sleep(0.2)
print(f"no {action} '{text}' within {limit:.0f} s")
sys.exit(1)
