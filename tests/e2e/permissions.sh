#!/usr/bin/env bash
# Permission prompts and desktop notifications, driven as assistive technology drives
# them: the app runs with accessibility on, on a private session bus where a stand-in
# notification service records what arrives, started again on the configuration each
# start left. Usage: permissions.sh BIN_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")/permissions" && pwd)"
. "$(dirname "$0")/scratch.sh"
private_session 1280x900 "$0" "$@"
scratch permissions
a11y_home
# The header bar's close button is then "Close", apart from the bar's "Закрыть".
export LANGUAGE=C
mkdir -p "$work/site"
cp "$here/page.html" "$work/site/"

/usr/bin/python3 "$here/notification_service.py" "$work/notifications.jsonl" &
pids+=($!)
# 127.0.0.1:3101 stands in for a foreign site whose frame asks too.
"$bin/tovrin-devserver" --port 3100 --static "$work/site" --report "$work/report.jsonl" \
  --foreign 3101 >"$work/devserver.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null http://localhost:3100/ && break; sleep 0.1; done

# Debian's interpreter, where python3-gi lives.
if ! /usr/bin/python3 "$here/drive.py" "$bin" "$work"; then
  echo "--- app log"; cat "$work/app.log"
  echo "--- notifications"; cat "$work/notifications.jsonl"
  echo "--- page reports"; cat "$work/report.jsonl"
  exit 1
fi
