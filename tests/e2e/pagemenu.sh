#!/usr/bin/env bash
# The page's right-click menus, spelling, drops, the history, window and close keys and
# the link overlay, on the real app under a window manager: xdotool clicks and presses,
# a drag source of the test's own makes real XDND drops, AT-SPI reads and activates the
# native menus, the test page reports what reached it. Usage: pagemenu.sh BIN_DIR
set -euo pipefail
if [[ -z "${TOVRIN_OWN_NET:-}" ]]; then
  # The dev server's port is every test's: this run gets a network of its own, and so a
  # folder of X sockets of its own (an X server in another network would replace the
  # socket files of the same display number, the path that sandboxed web processes use).
  exec unshare -n -m env TOVRIN_OWN_NET=1 bash -c 'ip link set lo up && mkdir -p -m 1777 /tmp/.X11-unix &&
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$0" "$@"' "$0" "$@"
fi
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")/pagemenu" && pwd)"
. "$(dirname "$0")/scratch.sh"
private_session 1280x900 "$0" "$@"
scratch pagemenu
a11y_home
export LANGUAGE=ru
# Ctrl+Q's exit status carries LeakSanitizer's verdict in the sanitizer build. Its
# suppressions for what GLib and GTK keep here (see lsan.supp) name library functions,
# which only the slow unwinder finds: the system's libraries keep no frame pointers.
[[ -z "${ASAN_OPTIONS:-}" ]] || export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
recording_handler "$work/opened.log" x-scheme-handler/https text/plain inode/directory
metacity --replace >"$work/wm.log" 2>&1 &
pids+=($!)

report="$work/report.jsonl"
"$bin/tovrin-devserver" --port 3100 --static "$here" --report "$report" \
  >"$work/devserver.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null http://localhost:3100/ && break; sleep 0.1; done

menu() { /usr/bin/python3 "$here/menu.py" "$1" tovrin "${@:2}" 2>/dev/null; }
texts() { menu texts || true; }
gone() { # text
  for _ in $(seq 15); do
    texts | grep -qxF "$1" || return 0
    sleep 0.2
  done
  return 1
}
alive() { kill -0 "$app" 2>/dev/null; }
# Page coordinates to the screen's, from the page's own report of a click.
at() { echo $((dx + $1)) $((dy + $2)); }
open_menu() { # x y: the menu's items once it shows
  local items=""
  close_menu
  xdotool mousemove $(at "$1" "$2") click 3
  for _ in $(seq 25); do
    items="$(menu items || true)"
    [[ -n "$items" ]] && break
    sleep 0.2
  done
  printf '%s\n' "$items"
}
# Escape, else a click beside the menu (under Xvfb a menu now and then misses the key).
close_menu() {
  xdotool key Escape
  sleep 0.3
  if menu items >/dev/null; then
    xdotool mousemove $(at 1000 700) click 1
    sleep 0.3
  fi
}

start_app() {
  start_app_at e2e/menu.html
  local clicks
  clicks=$(count click)
  xdotool mousemove $((X + 600)) $((Y + 500)) click 1
  reaches click $((clicks + 1)) 10
  eval "$(last click | sed -n 's/.*"dx":\(-*[0-9]*\),"dy":\(-*[0-9]*\).*/dx=\1 dy=\2/p')"
}

start_app
check "the page loads" reaches load 1 1

# A page that shows a menu of its own keeps it.
xdotool mousemove $(at 410 265) click 3
check "a page that shows its own menu keeps it" reaches own-menu 1 10
sleep 1
items="$(menu items || true)"
check "  and no menu of the app's shows ($(paste -sd '|' <<<"$items"))" test -z "$items"

# The menus: each hit, its items (all Russian), in order; "~" a disabled one.
russian() { ! grep -qv '^~*[^A-Za-z]*$' <<<"$1"; }
menu_case() { # name x y expected-items...
  local name=$1 x=$2 y=$3 items
  shift 3
  items="$(open_menu "$x" "$y")"
  close_menu
  check "menu on $name: $(paste -sd '|' <<<"$items")" \
    test "$items" = "$(printf '%s\n' "$@")"
  check "menu on $name is all Russian" russian "$items"
}
menu_case "the page" 600 500 "~Назад" "~Вперёд" "Обновить" "Проверить элемент"
menu_case "an own link" 30 25 "Открыть ссылку" "Копировать адрес ссылки" "Проверить элемент"
menu_case "a foreign link" 30 65 "Открыть ссылку в браузере" "Копировать адрес ссылки" \
  "Проверить элемент"
menu_case "an image" 50 130 "Сохранить изображение как…" "Копировать изображение" \
  "Копировать адрес изображения" "Проверить элемент"
menu_case "a correct word" 40 295 "~Вырезать" "~Копировать" "Вставить" "~Удалить" \
  "Выделить всё" "Проверить элемент"

# Spelling: a misspelt word gets the dictionary's suggestions first, then "Добавить в
# словарь"; the correct word's menu above has neither. Which suggestions come depends on the
# machine's load (the dictionary's search for them is limited in time), so any will do, and
# the first one is the one chosen below.
spelling_case() { # name x y; sets $suggestion
  local items
  items="$(open_menu "$2" "$3")"
  close_menu
  suggestion="$(sed -n '1{/^Добавить в словарь$/d;/^~*Вырезать$/d;p}' <<<"$items")"
  check "$1: suggestions offered ($(paste -sd '|' <<<"$items"))" test -n "$suggestion"
  check "$1: then \"Добавить в словарь\"" grep -qxF "Добавить в словарь" <<<"$items"
}
spelling_case "a misspelt English word" 30 245
spelling_case "a misspelt Russian word" 40 195
open_menu 40 195 >/dev/null
menu press "$suggestion" || true
check "a suggestion replaces the misspelt word" reaches input 1 10
check "  with itself" grep -qF "\"id\":\"ru\",\"value\":\"$suggestion\"" <(last input)
open_menu 30 245 >/dev/null
menu press "Добавить в словарь" || true
sleep 0.5
items="$(open_menu 30 245)"
close_menu
check "a word added to the dictionary is no longer misspelt" \
  bash -c '! grep -qxF -e hello -e "Добавить в словарь" <<<"$1"' - "$items"
check "  it is in the user's dictionary" grep -qx helo "$XDG_CONFIG_HOME/enchant/en_US.dic"

# Each link item does what it says.
open_menu 30 65 >/dev/null
menu press "Открыть ссылку в браузере" || true
for _ in $(seq 50); do grep -q example.com "$work/opened.log" && break; sleep 0.1; done
check "\"Открыть ссылку в браузере\" hands the address to the desktop" \
  grep -q " https://example.com/x$" "$work/opened.log"
clipboard_case() { # name x y item expected
  local got=""
  open_menu "$2" "$3" >/dev/null
  menu press "$4" || true
  for _ in $(seq 30); do
    got="$(xclip -o -selection clipboard 2>/dev/null || true)"
    [[ "$got" == "$5" ]] && break
    sleep 0.1
  done
  check "$1 ($got)" test "$got" = "$5"
}
clipboard_case "\"Копировать адрес ссылки\" copies the link's address" 30 65 \
  "Копировать адрес ссылки" "https://example.com/x"
clipboard_case "\"Копировать адрес изображения\" copies the image's address" 50 130 \
  "Копировать адрес изображения" "http://localhost:3100/e2e/pic.svg"
open_menu 50 130 >/dev/null
menu press "Копировать изображение" || true
for _ in $(seq 30); do
  xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -q '^image/' && break
  sleep 0.1
done
check "\"Копировать изображение\" puts the image on the clipboard" \
  bash -c "xclip -o -selection clipboard -t TARGETS | grep -q '^image/'"
open_menu 30 25 >/dev/null
menu press "Открыть ссылку" || true
check "\"Открыть ссылку\" loads an own link in the window" reaches load 2 10
check "  the one it names" grep -q '"search":"?step=2"' <(last load)

# "Сохранить изображение как…" asks where, in a save dialog, and saves there.
open_menu 50 130 >/dev/null
menu press "Сохранить изображение как…" || true
check "\"Сохранить изображение как…\" opens a save dialog" shows "Сохранить изображение" 10
check "  suggesting the image's name" shows "pic.svg"
sleep 0.5
xdotool key ctrl+a type "$work/saved.svg"
xdotool key Return
for _ in $(seq 50); do [[ -s "$work/saved.svg" ]] && break; sleep 0.1; done
check "  and the image lands where chosen" cmp -s "$work/saved.svg" "$here/pic.svg"
check "  not in the Downloads folder" test -z "$(find "$HOME" -name 'pic*.svg')"

# History keys and buttons, within the service.
history_case() { # name key-or-button expected-search
  local before
  before=$(count load)
  if [[ $2 == button* ]]; then xdotool mousemove $(at 600 500) click "${2#button}"; else xdotool key "$2"; fi
  check "$1" reaches load $((before + 1)) 10
  check "  to the page it should ($3)" grep -q "\"search\":\"$3\"" <(last load)
}
xdotool mousemove $(at 600 500) click 1
history_case "Alt+Left goes back" alt+Left ""
history_case "Alt+Right goes forward" alt+Right "?step=2"
history_case "mouse button 8 goes back" button8 ""
history_case "mouse button 9 goes forward" button9 "?step=2"
before=$(count load) kept=$(count kept)
xdotool key k alt+Left
check "a key the page keeps (Alt+Left) stays the page's" reaches kept $((kept + 1)) 10
sleep 1
check "  and the window does not go back" test "$(count load)" -eq "$before"

# Full screen.
sizes=$(count size)
xdotool key F11
check "F11 goes full screen" reaches size $((sizes + 1)) 10
sleep 0.5
check "  the page fills the screen" grep -q '"width":1280,"height":900' <(last size)
xdotool key F11
check "F11 again leaves it" reaches size $((sizes + 2)) 10

# The link overlay.
xdotool mousemove $(at 30 65)
check "hovering a foreign link shows its address" shows "https://example.com/x"
check "  marked as opening in the browser" shows "откроется в браузере"
xdotool mousemove $(at 30 25)
check "hovering an own link shows its address" shows "http://localhost:3100/e2e/menu.html?step=2"
check "  without the mark" gone "откроется в браузере"
xdotool mousemove $(at 600 500)
check "the overlay hides off the link" gone "http://localhost:3100/e2e/menu.html?step=2"

# Drops, real XDND from another application.
echo "a dropped file" >"$work/dropped.txt"
mkdir "$work/folder"
/usr/bin/python3 "$here/drag_source.py" source "file://$work/dropped.txt" "file://$work/folder/" &
pids+=($!)
source_win="$(xdotool search --sync --name '^source$' | head -1)"
xdotool windowmove "$source_win" 900 600
sleep 0.5
drag_to() { # page x y [seconds held over the page before the drop]
  local sx sy tx ty
  eval "$(xdotool getwindowgeometry --shell "$source_win" | sed -n 's/^\(X\|Y\)=/\1=/p')"
  sx=$((X + 60)) sy=$((Y + 50))
  read -r tx ty <<<"$(at "$1" "$2")"
  xdotool mousemove "$sx" "$sy" mousedown 1
  sleep 0.2
  for i in $(seq 10); do
    xdotool mousemove $((sx + (tx - sx) * i / 10)) $((sy + (ty - sy) * i / 10))
    sleep 0.05
  done
  sleep 0.3
  xdotool mousemove $((tx + 3)) "$ty"
  sleep "${3:-0.3}"
  xdotool mouseup 1
}
before=$(count load) opened=$(wc -l <"$work/opened.log")
drag_to 600 500
sleep 2
check "a file and a folder dropped on the page open nothing" test "$(wc -l <"$work/opened.log")" -eq "$opened"
check "  and the page stays" test "$(count load)" -eq "$before"
check "  the app still runs" alive
drag_to 600 500 4
sleep 2
check "held over the page for a while first, too" \
  test "$(wc -l <"$work/opened.log")" -eq "$opened" -a "$(count load)" -eq "$before"
drag_to 500 100
check "a drop zone gets the drop" reaches drop 1 10
echo "  the drop carried: $(last drop)"
check "  and nothing is opened either" test "$(wc -l <"$work/opened.log")" -eq "$opened"

# The keys window is named as the menu names it.
xdotool mousemove $(at 600 500) click 1 key ctrl+question
check "the keys window is \"Сочетания клавиш\"" shows "Сочетания клавиш"
check "  not GTK's \"Комбинации клавиш\"" gone "Комбинации клавиш"
check "  and lists full screen" shows "Во весь экран"
xdotool key Escape
check "  Escape closes it" gone "Во весь экран"

# Closing keys: the page keeps Ctrl+W when it wants it; Ctrl+Q ends the app.
kept=$(count kept)
xdotool mousemove $(at 600 500) click 1 key ctrl+w
check "a page that keeps Ctrl+W keeps it" reaches kept $((kept + 1)) 10
sleep 0.5
check "  and the window stays" alive
xdotool key ctrl+q
for _ in $(seq 50); do alive || break; sleep 0.1; done
check "Ctrl+Q ends the app" bash -c "! kill -0 $app 2>/dev/null"
wait "$app" && status=0 || status=$?
check "  with status 0, as closing the window" \
  exit_verdict "$status" "$(tail -c "+$app_log_from" "$work/app.log")"

if ((failures)); then
  echo "--- app log"
  grep -v "gtk_widget_get_parent\|atk_state_set\|gtk_container_forall\|g_object_unref" "$work/app.log"
  echo "--- report"
  cat "$report"
  echo "--- opened"
  cat "$work/opened.log"
fi
echo "$failures failed"
exit $((failures > 0))
