#!/usr/bin/env python3
"""Runs dpkg once dpkg's frontend lock is free, as apt does with DPkg::Lock::Timeout: dpkg
itself fails at once when another apt or dpkg holds it. The lock is held for dpkg, which is
told so (DPKG_FRONTEND_LOCKED). Usage: dpkg_waiting.py SECONDS DPKG-ARGS..."""
import fcntl
import os
import sys
import time

LOCK = "/var/lib/dpkg/lock-frontend"


def main():
    seconds = float(sys.argv[1])
    fd = os.open(LOCK, os.O_RDWR | os.O_CREAT, 0o640)
    deadline = time.monotonic() + seconds
    while True:
        try:
            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            break
        except OSError:
            if time.monotonic() > deadline:
                sys.exit(f"dpkg_waiting: {LOCK} stayed taken for {seconds:.0f} s")
            time.sleep(0.5)
    # The lock is the process's and survives exec while the descriptor stays open.
    os.set_inheritable(fd, True)
    os.execvpe("dpkg", ["dpkg", *sys.argv[2:]], {**os.environ, "DPKG_FRONTEND_LOCKED": "1"})


main()
