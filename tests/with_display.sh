#!/usr/bin/env bash
# Runs a command on an X display of its own. Xvfb picks a free display number itself and
# names it only once it listens, and the server is gone before this exits, so tests with
# displays need not take turns. It never resets: a server resets when its last client
# leaves and refuses whoever connects meanwhile, which made an app fail with "cannot open
# display" as the accessibility launcher left.
# Usage: with_display.sh [--screen WxH] [--bus] COMMAND...
# --bus runs the command on a private session bus as well.
set -euo pipefail
# Sandboxed web processes reach the display by its socket file, and an X server starting in
# another network namespace replaces the file of its own display number, which may be
# ours: where it can, each display gets a folder of sockets of its own. Every such display
# is then :0, and Xvfb writes its compiled keymap to a file named by that number
# (/var/lib/xkb/server-0.xkm) and removes it once read: two starting at once took each
# other's ("XKB: Failed to compile keymap"), so the keymaps get a folder of their own too.
if [[ -z "${TOVRIN_OWN_X_SOCKETS:-}" ]] && unshare -m true 2>/dev/null; then
  exec env TOVRIN_OWN_X_SOCKETS=1 unshare -m bash -c 'mkdir -p -m 1777 /tmp/.X11-unix &&
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix &&
    mkdir -p /var/lib/xkb && mount -t tmpfs -o mode=1777 tmpfs /var/lib/xkb && exec "$0" "$@"' "$0" "$@"
fi
screen=1280x900
bus=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --screen) screen=$2; shift 2 ;;
    --bus) bus=(dbus-run-session --); shift ;;
    *) break ;;
  esac
done
dir="$(mktemp -d /tmp/tovrin-display-XXXXXX)"
mkfifo "$dir/ready"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$dir/ready" 2>"$dir/xvfb.log" &
xvfb=$!
# The document portal, which the session bus starts for the settings portal, mounts its
# FUSE folder in the runtime folder (here the cache folder) and may still hold it as the
# bus goes: unmount whatever is left under the folder before removing it.
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  local mount
  while read -r _ mount _; do
    if [[ $mount == "$dir"/* ]]; then
      fusermount3 -u -z "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
    fi
  done </proc/self/mounts
  rm -rf "$dir"
}
trap cleanup EXIT
if ! read -r -t 30 number <"$dir/ready"; then
  echo "with_display.sh: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
# The accessibility bus puts its socket in the runtime folder, else in the cache folder
# under the display's number, where a run in another mount or network namespace can take
# it: this session's bus gets a cache folder of its own. (A runtime folder under /tmp
# would change what WebKit's sandbox mounts for the page.)
if ((${#bus[@]})); then
  mkdir -m 700 "$dir/cache"
  export XDG_CACHE_HOME="$dir/cache"
fi
status=0
DISPLAY=":$number" "${bus[@]}" "$@" || status=$?
exit "$status"
