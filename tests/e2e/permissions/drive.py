#!/usr/bin/python3
"""Starts the app several times on one configuration and, at each start, plays a row of
the table below: what the page does (its steps), and what the user does and the test
expects in turn, read and pressed through AT-SPI. A stand-in notification service records
what reaches the desktop. Usage: drive.py BIN_DIR WORK_DIR"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from a11y import PAGE_ROLES, Atspi, find_app, wait  # noqa: E402
from gi.repository import Gio, GLib  # noqa: E402

bin_dir, work = sys.argv[1], sys.argv[2]
site = os.path.join(work, "site")
report_path = os.path.join(work, "report.jsonl")
notes_path = os.path.join(work, "notifications.jsonl")
log_path = os.path.join(work, "app.log")
answers_path = os.path.join(work, "config", "ru.tovrin.app", "permissions.json")
ORIGIN = "http://localhost:3100"
ASK = "Сервис Tovrin просит разрешение: "
NOTIFY_ASK = ASK + "показывать уведомления."
LOCATE_ASK = ASK + "определять ваше местоположение."
TITLE, BODY = "Агент закончил", "Все 12 файлов обработаны"
Atspi.set_timeout(1000, 2000)

# One row per start of the app, on the configuration the rows before it left.
STARTS = [
    ("the first start asks, and answers reach the page, the file and the desktop",
     "first-script,query,foreign-frame,hold,both,notify", [
         ("report", "first-script", {"permission": "default"}),
         ("report", "query", {"notifications": "prompt"}),
         ("report", "foreign-frame", {"notification": "denied", "permission": "denied",
                                      "geolocation": "error 1"}),
         ("no bar",),
         ("go", "hold"),
         # Two requests at once: one bar, the second waits for the first answer.
         ("report", "click-me", {}),
         ("click page",),
         ("bar", NOTIFY_ASK),
         ("not shown", LOCATE_ASK),
         ("press", "Разрешить"),
         ("report", "notifications", {"result": "granted", "permission": "granted"}),
         ("bar", LOCATE_ASK),
         ("press", "Запретить"),
         ("report", "location", {"got": "error", "code": 1}),
         ("notified", 0, {"summary": TITLE, "body": BODY, "app_name": "Tovrin",
                          "desktop_entry": "ru.tovrin.app", "image_path": "ru.tovrin.app"}),
         ("click notification", 0),
         ("report", "clicked", {}),
         ("report", "notify-again", {}),
         ("notified", 1, {"summary": "Ещё одно", "body": "Оно остаётся"}),
         ("file", {ORIGIN: {"notifications": "granted", "geolocation": "denied"}}),
         ("close window",),
         ("withdrawn", 1),
     ]),
    ("a second start remembers, and Сбросить in the panel forgets",
     "first-script,query,notifications,location", [
         ("report", "first-script", {"permission": "granted"}),
         ("report", "query", {"notifications": "granted"}),
         ("report", "click-me", {}),
         ("click page",),
         ("report", "notifications", {"result": "granted", "permission": "granted"}),
         ("report", "location", {"got": "error", "code": 1}),
         ("no bar",),
         ("open panel",),
         ("see", "Разрешения сайта"),
         ("see", "Уведомления — разрешено"),
         ("see", "Местоположение — запрещено"),
         ("press", "Сбросить: Уведомления"),
         ("gone", "Уведомления — разрешено"),
         ("see", "Местоположение — запрещено"),
         ("file", {ORIGIN: {"geolocation": "denied"}}),
         ("press", "Сбросить: Местоположение"),
         ("gone", "Разрешения сайта"),
         ("file", {}),
         ("close window",),
     ]),
    ("after the reset the page is asked again; leaving or closing the bar is no for this time",
     "first-script,query,notifications", [
         ("report", "first-script", {"permission": "default"}),
         ("report", "query", {"notifications": "prompt"}),
         ("report", "click-me", {}),
         ("click page",),
         ("bar", NOTIFY_ASK),
         ("reload",),
         ("report", "first-script", {}),
         ("no bar",),
         ("report", "click-me", {}),
         ("click page",),
         ("bar", NOTIFY_ASK),
         ("press", "Закрыть"),
         ("report", "notifications", {"result": "denied"}),
         ("no bar",),
         ("file", {}),
         ("close window",),
     ]),
]

results = []


def check(name, ok, detail=""):
    results.append((name, bool(ok), detail))
    return ok


def lines(path):
    try:
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


def nodes(root, out):
    if root is None or root.get_role() in PAGE_ROLES:
        return out
    if root.get_role() != Atspi.Role.APPLICATION and \
            not root.get_state_set().contains(Atspi.StateType.SHOWING):
        return out
    out.append(root)
    for i in range(root.get_child_count()):
        nodes(root.get_child_at_index(i), out)
    return out


def shown():
    app = find_app("tovrin")
    return nodes(app, []) if app else []


def text_of(node):
    if "Text" in node.get_interfaces():
        return Atspi.Text.get_text(node, 0, -1)
    return node.get_name()


def showing_text(text):
    return any(n.get_name() == text or text_of(n) == text for n in shown())


def bar_showing():
    return any((text_of(n) or "").startswith(ASK) for n in shown())


def button(name):
    for n in shown():
        if n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == name:
            return n
    return None


def press(name):
    b = wait(lambda: button(name), 10)
    if b:
        Atspi.Action.do_action(b, 0)
    return b


def saved():
    try:
        with open(answers_path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def bus_call(method, args):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                  "ru.tovrin.test.Clicker", method, args, None, Gio.DBusCallFlags.NONE, 5000)


class Start:
    def __init__(self, steps):
        self.reports_before = len(lines(report_path))
        self.notes_before = len(lines(notes_path))
        self.seen = {}  # suite: reports of this start taken so far
        url = f"{ORIGIN}/e2e/page.html?steps={steps}"
        self.log = open(log_path, "a")
        self.app = subprocess.Popen([os.path.join(bin_dir, "tovrin")], stdout=self.log,
                                    stderr=subprocess.STDOUT,
                                    env=dict(os.environ, TOVRIN_DEV_URL=url,
                                             G_MESSAGES_DEBUG="Tovrin"))

    def reports(self, suite):
        return [r for r in lines(report_path)[self.reports_before:] if r.get("suite") == suite]

    def next_report(self, suite):
        """The next report of that suite this start has not taken yet."""
        got = wait(lambda: len(self.reports(suite)) > self.seen.get(suite, 0), 30)
        if not got:
            return None
        report = self.reports(suite)[self.seen.get(suite, 0)]
        self.seen[suite] = self.seen.get(suite, 0) + 1
        return report

    def notes(self):
        return lines(notes_path)[self.notes_before:]

    def notified(self, index):
        sent = [n for n in self.notes() if n["call"] == "Notify"]
        return sent[index] if len(sent) > index else None

    def window(self):
        return subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.app.pid),
                               "--name", "^Tovrin$"], capture_output=True, text=True,
                              timeout=30).stdout.split()[0]

    def at_centre(self, *command):
        """Without a window manager the keyboard follows the pointer."""
        geo = dict(line.split("=") for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", self.window()],
            capture_output=True, text=True).stdout.split())
        x = int(geo["X"]) + int(geo["WIDTH"]) // 2
        y = int(geo["Y"]) + int(geo["HEIGHT"]) // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.3)
        subprocess.run(["xdotool"] + list(command))

    def act(self, step):
        kind, *args = step
        if kind == "report":
            report = self.next_report(args[0])
            wrong = {k: (v, (report or {}).get(k)) for k, v in args[1].items()
                     if (report or {}).get(k) != v}
            return check(f"the page reports {args[0]} {args[1]}", report and not wrong,
                         wrong or "no report")
        if kind == "no bar":
            time.sleep(1)
            return check("no bar shows", not bar_showing())
        if kind == "not shown":
            time.sleep(1)
            return check(f"the bar does not ask yet: {args[0]}", not showing_text(args[0]))
        if kind == "go":
            open(os.path.join(site, "go-" + args[0]), "w").close()
            return True
        if kind == "bar":
            return check(f"the bar asks: {args[0]}", wait(lambda: showing_text(args[0])))
        if kind == "press":
            return check(f"{args[0]} is pressed", press(args[0]))
        if kind in ("see", "gone"):
            want = kind == "see"
            return check(f"the panel {'shows' if want else 'no longer shows'} {args[0]}",
                         wait(lambda: showing_text(args[0]) == want))
        if kind == "file":
            return check(f"permissions.json holds {args[0]}", wait(lambda: saved() == args[0], 5),
                         saved())
        if kind == "notified":
            n = wait(lambda: self.notified(args[0]))
            wrong = {k: (v, (n or {}).get(k)) for k, v in args[1].items() if (n or {}).get(k) != v}
            return check(f"the desktop gets notification {args[0] + 1} {args[1]}",
                         n and not wrong, wrong or "nothing arrived")
        if kind == "click notification":
            bus_call("Click", GLib.Variant("(u)", (self.notified(args[0])["id"],)))
            return True
        if kind == "withdrawn":
            nid = self.notified(args[0])["id"]
            return check("closing the window withdraws the notification",
                         wait(lambda: {"call": "CloseNotification", "id": nid} in self.notes(), 10),
                         self.notes())
        if kind == "click page":
            self.at_centre("click", "1")
            return True
        if kind == "open panel":
            for name in ("Меню", "Папки с доступом…"):
                item = wait(lambda: next((n for n in shown() if n.get_name() == name), None), 10)
                if item:
                    Atspi.Action.do_action(item, 0)
            return check("the menu opens the panel", wait(lambda: showing_text("Папки с доступом")))
        if kind == "reload":
            self.at_centre("key", "F5")
            return check("F5 reloads the page", True)
        if kind == "close window":
            press("Close") or press("Закрыть")
            try:
                self.app.wait(20)
            except subprocess.TimeoutExpired:
                self.app.kill()
            return check("the window closes and the app ends", self.app.returncode == 0,
                         self.app.returncode)
        raise ValueError(kind)

    def stop(self):
        if self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self.log.close()


def run():
    check("the stand-in notification service is on the bus",
          wait(lambda: any(n["call"] == "owned" for n in lines(notes_path)), 20))
    for name, steps, expected in STARTS:
        print(f"--- {name}", flush=True)
        start = Start(steps)
        try:
            for step in expected:
                if not start.act(step) and step[0] in ("bar", "report", "press"):
                    break  # what follows would only wait out its time
        finally:
            start.stop()


run()
for name, ok, detail in results:
    print(("PASS " if ok else "FAIL ") + name + ("" if ok or not detail else f" -- {detail}"))
passed = sum(1 for _, ok, _ in results if ok)
print(f"{passed} passed, {len(results) - passed} failed")
sys.exit(0 if results and passed == len(results) else 1)
