#!/usr/bin/python3
"""Reads the progress strip of a running app through AT-SPI until the page reports, then
checks what was seen, and what the app logged. Usage: watch.py APP_NAME REPORT_FILE SECONDS APP_LOG"""
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from a11y import PAGE_ROLES, Atspi, find_app  # noqa: E402
from gi.repository import GLib  # noqa: E402

app_name, report_path, limit, log_path = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]


def bars(node, out):
    role = node.get_role()
    if role in PAGE_ROLES:
        return out
    if role == Atspi.Role.PROGRESS_BAR:
        out.append((node.get_name(), Atspi.Value.get_current_value(node)))
        return out
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            bars(child, out)
    return out


def reported():
    try:
        with open(report_path) as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


start = time.monotonic()
samples = []  # (seconds, [(name, value)])
app = None
while time.monotonic() - start < limit:
    now = time.monotonic() - start
    if app is None:
        app = find_app(app_name)
    if app is not None:
        try:
            samples.append((now, bars(app, [])))
        except GLib.Error:
            app = None
    if reported():
        break
    time.sleep(0.05)

results = []


def check(name, ok, detail=""):
    results.append((name, bool(ok), detail))


check("app found on the accessibility bus", app is not None or samples)
failed = [t for t, bs in samples if any("не удалась" in n for n, _ in bs)]
check("a broken download leaves its failure readable", failed, "")
if failed:
    shown = failed[-1] - failed[0]
    check("the failure stays for a few seconds", shown >= 3, f"{shown:.1f} s")
    after = [t for t, bs in samples if t > failed[-1] and not bs]
    check("the failure goes away", after, "")
running = [(t, v) for t, bs in samples for n, v in bs
           if n.startswith("Загрузка агента Tovrin:") and (not failed or t > failed[-1])]
values = [v for _, v in running]
check("the trickled download shows a bar", running, "")
rising = sorted(set(values))
check("its value rises", len(rising) >= 3 and values == sorted(values), str(values[:12]))
if running:
    gone = [t for t, bs in samples if t > running[-1][0] and not bs]
    check("the bar is gone after the download", gone, "")
texts = [n for _, bs in samples for n, _ in bs]
check("texts show bytes, total and percentage",
      any(" из " in n and "%" in n for n in texts), texts[-1] if texts else "")
for r in reported():
    for item in r.get("results", []):
        check("page: " + item["name"], item["ok"], item["detail"])
if not reported():
    check("page reported", False)

# Downloads and runner starts reach the log under the Tovrin domain.
with open(log_path, errors="replace") as f:
    log = f.read()
for what, pattern in [
    ("the broken download", r"Tovrin-WARNING.*runner download from http://localhost:3100/cli/\S+ failed"),
    ("the good download with size and digest",
     r"Tovrin-INFO.*runner \S+ downloaded from http://localhost:3100/cli/\S+: \d+ bytes, digest matches"),
    ("the runner start", r"Tovrin-INFO.*runner bridge confined: .*, pid \d+"),
    ("the runner's end", r"Tovrin-INFO.*runner \d+ (stopped|exited with code)"),
]:
    check("logged: " + what, re.search(pattern, log), "")

print(f"{len(samples)} samples; failure shown for "
      f"{(failed[-1] - failed[0]) if failed else 0:.1f} s; values seen: {rising[:8]}")
for name, ok, detail in results:
    print(("PASS " if ok else "FAIL ") + name + ("" if ok or not detail else " -- " + detail))
passed = sum(1 for _, ok, _ in results if ok)
print(f"{passed} passed, {len(results) - passed} failed")
sys.exit(0 if passed == len(results) else 1)
