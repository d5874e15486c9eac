#!/usr/bin/env bash
# The window through real trouble, on a private session bus with accessibility on: the
# service down at start, a second launch, a sandboxed web process killed twice, a page
# that never yields. Usage: survive.sh BIN_DIR PAGES_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
pages="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/scratch.sh"
private_session 1280x900 "$0" "$@"
scratch survive
a11y_home
export TOVRIN_BRIDGE_BIN="$bin/tovrin-runner" G_MESSAGES_DEBUG=Tovrin
mkdir -p "$work/project"
id=0123456789abcdef0123456789abcdef
printf '{"%s":["%s",1]}' "$id" "$work/project" >"$XDG_DATA_HOME/ru.tovrin.app/folders.json"
echo "only the user may read this" >"$HOME/secret.txt"
report="$work/report.jsonl"
log="$work/app.log"

failures=0
pass() { echo "PASS $1"; }
fail() { echo "FAIL $1${2:+ -- $2}"; failures=$((failures + 1)); }
expect() { # name command...
  local name="$1"; shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}
loads() { grep -c "\"suite\":\"$1\"" "$report" 2>/dev/null || true; }
wait_loads() { # suite count seconds
  for _ in $(seq $(($3 * 10))); do
    [[ "$(loads "$1")" -ge "$2" ]] && return 0
    sleep 0.1
  done
  return 1
}
all_passed() { ! grep "\"suite\":\"$1\"" "$report" | grep -q '"ok":false'; }
has_window() { xdotool search --pid "$1" --name '^Tovrin$' >/dev/null; }
atspi() { /usr/bin/python3 "$here/atspi.py" tovrin "$@"; }
descendants() { local p; for p in $(ps -o pid= --ppid "$1"); do echo "$p"; descendants "$p"; done; }
web_process() { # app pid
  local p
  for p in $(descendants "$1"); do
    if [[ "$(cat "/proc/$p/comm" 2>/dev/null)" == WebKitWebProces* ]]; then echo "$p"; fi
  done | tail -1
}
start_devserver() {
  "$bin/tovrin-devserver" --port 3100 --static "$pages" --report "$report" >"$work/devserver.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do curl -sf -o /dev/null http://localhost:3100/ && break; sleep 0.1; done
}
start_app() { # page
  TOVRIN_DEV_URL="http://localhost:3100/e2e/$1?id=$id" "$bin/tovrin" >>"$log" 2>&1 &
  pids+=($!)
  app=$!
}
# The steps after one that found the app gone would only wait out their time.
app_stays() {
  kill -0 "$app" 2>/dev/null && { pass "the app is still running"; return; }
  local status=0
  wait "$app" || status=$?
  fail "the app ($app) is still running" "it ended with status $status"
  exit 1
}
on_exit() { # status
  [[ $1 -eq 0 ]] && return
  echo "--- app log"; cat "$log"
  echo "--- report"; cat "$report" 2>/dev/null || true
}

# The service is down at start: the notice shows, then the page comes by itself.
start_app alive.html
expect "the notice shows while the service is down" atspi read "Нет соединения с Tovrin" 30
app_stays
sleep 2
start_devserver
expect "the page loads once the service is up" wait_loads alive 1 30

# A second launch hands over to the first and exits 0.
second_start=$(date +%s%N)
expect "a second launch exits 0" timeout 20 "$bin/tovrin"
echo "the second launch took $((($(date +%s%N) - second_start) / 1000000)) ms"
app_stays
expect "its window stays" has_window "$app"
sleep 1
expect "the second launch loaded nothing" test "$(loads alive)" -eq 1

# The sandboxed web process does not see the home folder.
web="$(web_process "$app")"
if [[ -n "$web" ]]; then
  extension="$(echo "$XDG_CACHE_HOME"/ru.tovrin.app/webext-*)"
  expect "the web process sees the extension's folder" test -e "/proc/$web/root$extension"
  expect "the web process cannot see a file in the home folder" test ! -e "/proc/$web/root$HOME/secret.txt"
else
  fail "the web process is found"
  exit 1
fi

# Killed once: the page loads again and the agent answers it.
kill -9 "$web"
expect "a killed page loads again" wait_loads alive 2 30
# Killed again within the minute: the bar, whose button reloads.
sleep 1
kill -9 "$(web_process "$app")"
expect "a second end shows the bar" atspi see "Страница Tovrin перестала работать." 20
sleep 3
expect "nothing reloads by itself then" test "$(loads alive)" -eq 2
expect "the bar's button is pressed" atspi press "Перезагрузить" 5
expect "the button reloads the page" wait_loads alive 3 30
expect "every load of the page had its commands answered" all_passed alive
kill "$app"
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done

# A page that never yields: the hung bar, whose reload ends it and loads it again.
start_app loop.html
expect "the looping page loads" wait_loads loop 1 30
# WebKit asks a web process whether it answers when it has a key for it (a mouse move
# would hold up the events behind it without asking).
win="$(xdotool search --onlyvisible --pid "$app" --name '^Tovrin$' | head -1)"
(for _ in $(seq 40); do xdotool windowfocus "$win" key Tab 2>/dev/null; sleep 1; done) &
pids+=($!)
expect "the hung bar shows" atspi see "Страница Tovrin не отвечает." 40
expect "waiting hides it" atspi press "Подождать" 5
expect "the bar goes" atspi gone "Страница Tovrin не отвечает." 5
expect "it shows again while the page stays hung" atspi see "Страница Tovrin не отвечает." 30
expect "its reload is pressed" atspi press "Перезагрузить" 5
expect "the hung page loads again" wait_loads loop 2 30

expect "the failed load is logged" grep -q "Tovrin-WARNING.*failed to load" "$log"
kill "$app"
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done

# Where bubblewrap cannot start, the page runs without it, and one warning says so.
mkdir -p "$work/broken"
printf '#!/bin/sh\nexit 1\n' >"$work/broken/bwrap"
chmod +x "$work/broken/bwrap"
: >"$log"
PATH="$work/broken:$PATH" start_app alive.html
expect "an unsandboxed page loads and is served" wait_loads alive 4 30
expect "one warning says the sandbox is off" test "$(grep -c "without a sandbox" "$log")" -eq 1
web="$(web_process "$app")"
expect "that web process sees the home folder" test -e "/proc/$web/root$HOME/secret.txt"
[[ $failures -eq 0 ]] || exit 1
echo "all passed"
