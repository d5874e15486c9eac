#!/usr/bin/python3
"""The app's open right-click menu through AT-SPI.
  menu.py items APP        prints each item of the showing menu, one a line ("~" before a
                           disabled one), separators left out (exit 1: no menu)
  menu.py press APP NAME   activates the item of that name
  menu.py texts APP        prints the name and text of every showing native widget"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from a11y import Atspi, find_app, showing  # noqa: E402

ITEM_ROLES = {Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM}


app = find_app(sys.argv[2])
if app is None:
    sys.exit(1)
nodes = list(showing(app))
items = [n for n in nodes if n.get_role() in ITEM_ROLES]
if sys.argv[1] == "items":
    if not items:
        sys.exit(1)
    for n in items:
        enabled = n.get_state_set().contains(Atspi.StateType.SENSITIVE)
        print(("" if enabled else "~") + (n.get_name() or ""))
elif sys.argv[1] == "press":
    for n in items:
        if n.get_name() == sys.argv[3]:
            Atspi.Action.do_action(n, 0)
            sys.exit(0)
    sys.exit(1)
elif sys.argv[1] == "texts":
    for n in nodes:
        for text in {n.get_name() or "",
                     Atspi.Text.get_text(n, 0, -1) if "Text" in n.get_interfaces() else ""}:
            if text:
                print(text)
