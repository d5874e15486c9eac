#!/usr/bin/env bash
# As the test's user: a desktop session (Xvfb, session bus with a service that runs commands
# outside, ssh-agent, an abstract socket), then the tests at each confinement level.
set -euo pipefail
work="$1"
here="$(cd "$(dirname "$0")" && pwd)"
cd "$work"
mkdir -p "$HOME/.ssh"
ssh-keygen -q -t ed25519 -N '' -f "$HOME/.ssh/id_ed25519"
eval "$(ssh-agent -s -a "$work/agent.sock")" >/dev/null
ssh-add -q "$HOME/.ssh/id_ed25519"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
eval "$(dbus-launch --sh-syntax)"
python3 "$here/outside_service.py" &
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:test.Outside 2>/dev/null | grep -q true && break
  sleep 0.1
done
Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
abstract="tovrin-confined-$$"
python3 -c "import socket,sys; s=socket.socket(socket.AF_UNIX); s.bind('\0$abstract'); s.listen(8)
while True: s.accept()[0].close()" &
sleep 1000 &
export CONF_SLEEPER=$! CONF_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" CONF_BUS_MARKER="$work/bus-ran"
export CONF_SSH_SOCK="$SSH_AUTH_SOCK" CONF_DISPLAY="$DISPLAY" CONF_ABSTRACT="$abstract"
export AWS_SECRET_ACCESS_KEY=aws-secret GITHUB_TOKEN=gh-token TOVRIN_NO_UPDATE_CHECK=1
status=0
run() { # LEVEL [wrapper...]
  local level="$1"; shift
  echo "== level $level ${TOVRIN_LANDLOCK_ABI_MAX:+(Landlock ABI capped at $TOVRIN_LANDLOCK_ABI_MAX)}"
  CONF_LEVEL="$level" "$@" "$work/confinement_test" || status=1
}
# bubblewrap refused: a user namespace that may make no other ("No space left on device").
no_bwrap=(bwrap --dev-bind / / --unshare-user --disable-userns --cap-drop ALL --)
run full
TOVRIN_LANDLOCK_ABI_MAX=4 run full
run landlock "${no_bwrap[@]}"
TOVRIN_LANDLOCK_ABI_MAX=4 run landlock4 "${no_bwrap[@]}"
TOVRIN_LANDLOCK_ABI_MAX=0 run none "${no_bwrap[@]}"
kill $(jobs -p) 2>/dev/null || true
ssh-agent -k >/dev/null
kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
exit $status
