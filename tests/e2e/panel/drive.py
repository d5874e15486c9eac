#!/usr/bin/python3
"""Drives the header bar menu and the folder panel of a running app through AT-SPI while
its page starts a runner, loses a folder and picks one; then checks what was seen, the
saved folders.json and the app's log. Usage: drive.py WORK_DIR REPORT_FILE APP_LOG"""
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from a11y import PAGE_ROLES, Atspi, find_app, wait  # noqa: E402

work, report_path, log_path = sys.argv[1], sys.argv[2], sys.argv[3]
folders_path = os.path.join(work, "data", "ru.tovrin.app", "folders.json")
results = []


def check(name, ok, detail=""):
    results.append((name, bool(ok), detail))
    return ok


def app():
    return find_app("tovrin")


def nodes(root, out=None):
    """Every visible node under root, the page's content left out."""
    out = [] if out is None else out
    if root is None or root.get_role() in PAGE_ROLES:
        return out
    if root.get_role() != Atspi.Role.APPLICATION and \
            not root.get_state_set().contains(Atspi.StateType.VISIBLE):
        return out
    out.append(root)
    for i in range(root.get_child_count()):
        nodes(root.get_child_at_index(i), out)
    return out


def named(root, name, roles=None):
    for n in nodes(root):
        if n.get_name() == name and (roles is None or n.get_role() in roles):
            return n
    return None


def names(root):
    return {n.get_name() for n in nodes(root)}


def showing(root):
    return {n.get_name() for n in nodes(root) if n.get_state_set().contains(Atspi.StateType.SHOWING)}


def click(node):
    Atspi.Action.do_action(node, 0)


def reports():
    try:
        with open(report_path) as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


def reported(suite):
    return any(r.get("suite") == suite for r in reports())


def log_text():
    with open(log_path, errors="replace") as f:
        return f.read()


def saved_ids():
    with open(folders_path) as f:
        return set(json.load(f))


def panel():
    a = app()
    return a and named(a, "Папки с доступом", {Atspi.Role.DIALOG, Atspi.Role.FRAME})


def window_geometry(name):
    # Shown windows only: GTK's hidden leader window carries the app's title too.
    win = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", name],
                         capture_output=True, text=True, timeout=30).stdout.split()[0]
    return dict(line.split("=") for line in subprocess.run(
        ["xdotool", "getwindowgeometry", "--shell", win], capture_output=True, text=True).stdout.split())


def panel_geometry():
    return window_geometry("^Папки с доступом$")


def key_at(geo, key):
    """Without a window manager the keyboard follows the pointer."""
    x, y = int(geo["X"]) + int(geo["WIDTH"]) // 2, int(geo["Y"]) + int(geo["HEIGHT"]) // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y)])
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", key])


def type_path(path):
    """Types a location into the folder dialog, as tests/e2e/run.sh does."""
    geo = window_geometry("Папка проекта для агента Tovrin")
    time.sleep(0.5)
    x, y = int(geo["X"]) + int(geo["WIDTH"]) // 2, int(geo["Y"]) + int(geo["HEIGHT"]) // 2
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])
    for keys, pause in [(["alt+Home"], 0.5), (["ctrl+l"], 0.2), (["ctrl+a", "BackSpace"], 0.2)]:
        time.sleep(pause)
        subprocess.run(["xdotool", "key"] + keys)
    subprocess.run(["xclip", "-selection", "clipboard"], input=path, text=True)
    subprocess.run(["xdotool", "key", "ctrl+v"])
    time.sleep(0.4)
    subprocess.run(["xdotool", "key", "Return"])


def run():
    if not check("the page started a runner", wait(lambda: reported("agent-started"), 90)):
        return
    pid = re.search(r"runner bridge confined: [^\n]*, pid (\d+)", log_text())
    check("the runner's pid is logged", pid)

    a = wait(app)
    if not check("app found on the accessibility bus", a):
        return
    menu = wait(lambda: named(app(), "Меню", {Atspi.Role.TOGGLE_BUTTON, Atspi.Role.PUSH_BUTTON}))
    if not check("the header bar has the button Меню", menu):
        return
    items = ["Папки с доступом…", "Проверить обновления", "Сочетания клавиш", "О Tovrin"]
    check("the menu starts closed", not showing(app()) & set(items), showing(app()))
    click(menu)
    listed = wait(lambda: set(items) <= showing(app()))
    check("the menu opens and lists its items", listed, sorted(showing(app()) & set(items)))
    click(named(app(), items[0]))
    p = wait(panel)
    if not check("Папки с доступом… opens the panel", p):
        return

    # Where the runner's network stack cannot start (this test's network has loopback only)
    # the log says so and the note names the shared network.
    shared = "runner bridge: shared network (" in log_text()
    working = "агент работает без отдельной сети" if shared else "агент работает"
    rows = {  # name: last-used text and notes
        "alpha": "сегодня · " + working,
        "beta": "3 дн. назад",
        "gone": "01.01.1970 · папка не найдена",
        "vanished": "вчера · папка не найдена",
    }
    want = set(rows) | set(rows.values()) | {f"{work}/{n}" for n in rows} \
        | {f"{verb}: {n}" for n in rows for verb in ("Открыть", "Забыть")}
    seen = wait(lambda: want <= names(panel()) and names(panel()))
    check("rows show names, paths, last use, notes and buttons per folder", seen,
          sorted(want - (names(panel()) or set())))

    click(named(panel(), "Открыть: beta"))
    opened = os.path.join(work, "opened.log")
    check("Открыть hands the folder to the file manager",
          wait(lambda: os.path.exists(opened) and f"{work}/beta" in open(opened).read()))

    saves = log_text().count("folders.json saved")
    click(named(panel(), "Забыть отсутствующие"))
    gone = wait(lambda: not ({"gone", "vanished"} & names(panel())) and "beta" in names(panel()))
    check("Забыть отсутствующие removes the missing rows", gone, sorted(names(panel())))
    time.sleep(1)
    check("... in one save", log_text().count("folders.json saved") == saves + 1,
          log_text().count("folders.json saved") - saves)
    check("... and the file no longer holds them",
          not ({"c" * 32, "d" * 32} & saved_ids()), saved_ids())

    click(named(panel(), "Забыть: alpha"))
    check("Забыть removes the row", wait(lambda: "alpha" not in names(panel()) and names(panel())))
    check("the file no longer holds the id", "a" * 32 not in saved_ids(), saved_ids())
    if pid:
        check("the runner in that folder has ended",
              wait(lambda: not os.path.exists(f"/proc/{pid.group(1)}"), 10))
    check("the page's calls with the id were refused", wait(lambda: reported("forgotten"), 30))

    type_path(os.path.join(work, "picked") + "/")
    check("a pick from the page adds a row while the panel is open",
          wait(lambda: "picked" in names(panel()), 30), sorted(names(panel()) or []))
    wait(lambda: reported("picked"), 20)

    for name in ("beta", "picked"):
        click(named(panel(), f"Забыть: {name}"))
        wait(lambda: name not in names(panel()))
    check("an empty registry says so",
          wait(lambda: "Сервис пока не получил доступ ни к одной папке." in names(panel())))

    # The keys work from the main window: Escape closes the panel, Ctrl+, opens it again,
    # Ctrl+? shows the keys.
    key_at(panel_geometry(), "Escape")
    check("Escape closes the panel", wait(lambda: not panel() and app()))
    key_at(window_geometry("^Tovrin$"), "ctrl+comma")
    check("Ctrl+, opens the panel", wait(panel))
    key_at(panel_geometry(), "Escape")
    wait(lambda: not panel() and app())
    key_at(window_geometry("^Tovrin$"), "ctrl+question")
    keys = {"Перезагрузить страницу", "Исходный масштаб", "Папки с доступом", "Сочетания клавиш"}
    shown = wait(lambda: keys <= names(named(app(), "Сочетания клавиш", {Atspi.Role.FRAME, Atspi.Role.DIALOG})))
    check("Ctrl+? lists the app's keys", shown)

    # About shows the version and the service's site.
    key_at(window_geometry("^Сочетания клавиш$"), "Escape")
    click(named(app(), "Меню"))
    wait(lambda: "О Tovrin" in showing(app()))
    click(named(app(), "О Tovrin"))
    check("О Tovrin shows the version and the site",
          wait(lambda: {"1.2.8", "tovrin.ru"} <= showing(app())), sorted(showing(app())))


run()
for r in reports():
    for item in r.get("results", []):
        results.append(("page: " + item["name"], item["ok"], item["detail"]))
for name, ok, detail in results:
    print(("PASS " if ok else "FAIL ") + name + ("" if ok or not detail else f" -- {detail}"))
passed = sum(1 for _, ok, _ in results if ok)
print(f"{passed} passed, {len(results) - passed} failed")
sys.exit(0 if results and passed == len(results) else 1)
