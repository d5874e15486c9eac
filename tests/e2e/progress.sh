#!/usr/bin/env bash
# The download progress strip, read as assistive technology reads it: the app runs with
# accessibility on, on a private session bus, against a dev server that breaks the first
# runner download off and trickles the second. Usage: progress.sh BIN_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")/progress" && pwd)"
. "$(dirname "$0")/scratch.sh"
private_session 1280x900 "$0" "$@"
scratch progress
a11y_home
mkdir -p "$HOME/Downloads" "$work/project"
id=0123456789abcdef0123456789abcdef
printf '{"%s":["%s",1]}' "$id" "$work/project" >"$XDG_DATA_HOME/ru.tovrin.app/folders.json"

report="$work/report.jsonl"
"$bin/tovrin-devserver" --port 3100 --static "$here" --report "$report" --trickle 4 \
  >"$work/devserver.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null http://localhost:3100/ && break; sleep 0.1; done

# Now and then the app's first connection to a display that has just started is
# refused ("cannot open display"); one more start then.
start_app() {
  G_MESSAGES_DEBUG=Tovrin TOVRIN_DEV_URL="http://localhost:3100/e2e/page.html?id=$id" \
    "$bin/tovrin" >"$work/app.log" 2>&1 &
  pids+=($!)
}
start_app
sleep 1
if grep -q "cannot open display" "$work/app.log"; then
  echo "display refused the first start; starting again"
  start_app
fi

# Debian's interpreter, where python3-gi lives.
if ! /usr/bin/python3 "$here/watch.py" tovrin "$report" 60 "$work/app.log"; then
  echo "--- app log"; cat "$work/app.log"
  exit 1
fi
