#!/usr/bin/env bash
# The browser keys, the find bar, the zoom kept between runs and page downloads, on the
# real app: xdotool presses the keys, AT-SPI reads and presses the native widgets, the
# test page reports its loads and the keys it kept. Usage: browser.sh BIN_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")/browser" && pwd)"
. "$(dirname "$0")/scratch.sh"
private_session 1400x950 "$0" "$@"
scratch browser
a11y_home
downloads="$work/Загрузки"
mkdir -p "$downloads"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$downloads" >"$XDG_CONFIG_HOME/user-dirs.dirs"
printf 'old' >"$downloads/report.txt"

report="$work/report.jsonl"
"$bin/tovrin-devserver" --port 3100 --static "$here" --report "$report" \
  >"$work/devserver.log" 2>&1 &
pids+=($!)
/usr/bin/python3 "$here/file_manager.py" "$work/shown.log" &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null http://localhost:3100/ && break; sleep 0.1; done

widths() { sed -n 's/.*"event":"load".*"width":\([0-9]*\).*/\1/p' "$report"; }
texts() { /usr/bin/python3 "$here/atspi.py" texts tovrin 2>/dev/null || true; }
shows_prefix() { # text
  for _ in $(seq 50); do
    texts | grep -qF "$1" && return 0
    sleep 0.2
  done
  return 1
}
gone() { ! texts | grep -qxF "$1"; }

start_app() {
  start_app_at e2e/keys.html
  # A click into the page gives it the keyboard.
  xdotool mousemove $((X + 300)) $((Y + 400)) click 1
  sleep 0.5
}

start_app
check "the page loads" reaches load 1 1

xdotool key F5
check "F5 reloads" reaches load 2 10
xdotool key ctrl+r
check "a page that prevents Ctrl+R keeps it" reaches kept 1 10
sleep 1
check "and nothing reloads" test "$(count load)" -eq 2
xdotool key ctrl+shift+r
check "Ctrl+Shift+R reloads" reaches load 3 10

xdotool key ctrl+f
sleep 0.5
xdotool type needle
check "the find bar counts the matches" shows "Совпадений: 2"
xdotool key Escape
sleep 0.5
check "Escape closes the find bar" gone "Совпадений: 2"

xdotool key d
saved="$downloads/report (1).txt"
check "the download shows in the strip" shows "Файл «report (1).txt» загружен" 15
check "the download lands beside the existing file" test -s "$saved"
check "the existing file is untouched" test "$(cat "$downloads/report.txt")" = old
check "no partial file is left" test -z "$(find "$downloads" -name '*.part')"
check "the saved file is whole" grep -q "^tovrin page download$" "$saved"
/usr/bin/python3 "$here/atspi.py" press tovrin "Показать в папке" || true
for _ in $(seq 30); do [[ -s "$work/shown.log" ]] && break; sleep 0.1; done
shown="$(/usr/bin/python3 -c 'import sys, urllib.parse
print(urllib.parse.unquote(open(sys.argv[1]).read().strip()))' "$work/shown.log" 2>/dev/null || true)"
check "its button asks the file manager to show it" test "$shown" = "file://$saved"

xdotool key b
check "a broken download shows its error" shows_prefix "Загрузка файла «broken.txt» не удалась: "
check "and leaves no file" test -z "$(find "$downloads" -name 'broken*')"

# Escape stops a page load under way: F5 then reloads this page, not the slow one.
xdotool key s
sleep 0.5
xdotool key Escape
sleep 4.5
before=$(count load)
xdotool key F5
check "Escape stops a load under way" reaches load $((before + 1)) 10

xdotool key ctrl+p
check "Ctrl+P opens the print dialog" shows Cancel 10
/usr/bin/python3 "$here/atspi.py" press tovrin Cancel || true
check "and it closes" gone Cancel

xdotool key ctrl+plus
sleep 0.5
kill "$app"
wait "$app" 2>/dev/null || true
check "the zoom level is kept in the config folder" \
  grep -qx "zoom=1.1" "$XDG_CONFIG_HOME/ru.tovrin.app/page.ini"
start_app
first=$(widths | head -1) last=$(widths | tail -1)
check "zoom survives a restart ($first px wide, then $last)" test $((last * 105)) -lt $((first * 100))

if ((failures)); then
  echo "--- app log"
  cat "$work/app.log"
  echo "--- report"
  cat "$report"
  echo "--- files"
  find "$work" -path "$work/cache" -prune -o -type f -print
fi
echo "$failures failed"
exit $((failures > 0))
