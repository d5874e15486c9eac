#!/usr/bin/env bash
# The header bar menu and the folder panel, driven as assistive technology drives them:
# the app runs with accessibility on, on a private session bus, with a prepared
# folders.json; the page starts a runner, loses a folder and picks one. Usage: panel.sh BIN_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")/panel" && pwd)"
if [[ -z "${PANEL_INNER:-}" ]]; then
  exec env PANEL_INNER=1 xvfb-run -a -s "-screen 0 1280x900x24" \
    dbus-run-session -- "$0" "$@"
fi

. "$(dirname "$0")/scratch.sh"
scratch panel

unset NO_AT_BRIDGE GTK_A11Y
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" TOVRIN_DEV=1 GSETTINGS_BACKEND=memory TZ=UTC
export TOVRIN_BRIDGE_BIN="$bin/tovrin-runner"
mkdir -p "$HOME/Downloads" "$XDG_DATA_HOME/ru.tovrin.app" "$XDG_CONFIG_HOME" \
  "$work/alpha" "$work/beta" "$work/picked"
# "Открыть" hands the folder to the desktop's handler for folders: a recorder here.
mkdir -p "$XDG_DATA_HOME/applications"
cat >"$work/recorder" <<REC
#!/bin/sh
echo "\$1" >> "$work/opened.log"
REC
chmod +x "$work/recorder"
cat >"$XDG_DATA_HOME/applications/recorder.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$work/recorder %u
MimeType=inode/directory;
NoDisplay=true
DESK
printf '[Default Applications]\ninode/directory=recorder.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
now=$(($(date +%s) * 1000))
day=86400000
# alpha: used now, a runner will start there; beta: three days ago; two folders gone.
cat >"$XDG_DATA_HOME/ru.tovrin.app/folders.json" <<JSON
{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa":["$work/alpha",$now],
 "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb":["$work/beta",$((now - 3 * day))],
 "cccccccccccccccccccccccccccccccc":["$work/gone",1],
 "dddddddddddddddddddddddddddddddd":["$work/vanished",$((now - day))]}
JSON

report="$work/report.jsonl"
"$bin/tovrin-devserver" --port 3100 --static "$here" --report "$report" \
  >"$work/devserver.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null http://localhost:3100/ && break; sleep 0.1; done

G_MESSAGES_DEBUG=Tovrin TOVRIN_DEV_URL="http://localhost:3100/e2e/page.html?a=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" \
  "$bin/tovrin" >"$work/app.log" 2>&1 &
pids+=($!)

# Debian's interpreter, where python3-gi lives.
if ! /usr/bin/python3 "$here/drive.py" "$work" "$report" "$work/app.log"; then
  echo "--- app log"; cat "$work/app.log"
  exit 1
fi
