#!/usr/bin/env bash
# The header bar menu and the folder panel, driven as assistive technology drives them:
# the app runs with accessibility on, on a private session bus, with a prepared
# folders.json; the page starts a runner, loses a folder and picks one. Usage: panel.sh BIN_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")/panel" && pwd)"
. "$(dirname "$0")/scratch.sh"
private_session 1280x900 "$0" "$@"
scratch panel
a11y_home
export TZ=UTC TOVRIN_BRIDGE_BIN="$bin/tovrin-runner"
mkdir -p "$HOME/Downloads" "$work/alpha" "$work/beta" "$work/picked"
# "Открыть" hands the folder to the desktop's handler for folders: a recorder here.
recording_handler "$work/opened.log" inode/directory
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
