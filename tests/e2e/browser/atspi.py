#!/usr/bin/python3
"""The app's native widgets as assistive technology sees them (the page left out).
  atspi.py texts APP         prints the name of every showing widget, one a line
  atspi.py press APP NAME    presses the showing button of that name (exit 1: none)"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from a11y import Atspi, find_app, showing  # noqa: E402


app = find_app(sys.argv[2])
if app is None:
    sys.exit(1)
if sys.argv[1] == "texts":
    for node in showing(app):
        text = node.get_name()
        if node.get_role() == Atspi.Role.LABEL and not text:
            continue
        if text:
            print(text)
elif sys.argv[1] == "press":
    for node in showing(app):
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == sys.argv[3]:
            node.get_action_iface().do_action(0)
            sys.exit(0)
    sys.exit(1)
