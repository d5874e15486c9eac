#!/usr/bin/env bash
# The app as a GNOME desktop runs it: metacity manages the window and the real settings
# portal (xdg-desktop-portal with its GTK backend) tells the style, on a private session
# bus and a 1366x768 screen. Cases: the style at start and changed while the app runs
# (the header bar's colour and the page's prefers-color-scheme), GSettings where no portal
# answers, a portal slow to answer, spelling loaded only once the page is used, the
# window's size and maximized state across starts, fitted to the small screen, its
# minimum, and the web data carried over from the old folder.
# Usage: desktop.sh BIN_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
# A network of its own, so that its dev server on :3100 is nobody else's, and X sockets of
# its own: displays in other networks take the same numbers, and the socket file one of
# them removes as it ends would be this display's, which the page's sandbox connects by.
if [[ -z "${TOVRIN_OWN_NETWORK:-}" ]]; then
  exec env TOVRIN_OWN_NETWORK=1 unshare -n -m bash -c \
    'mkdir -p -m 1777 /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && ip link set lo up && exec "$@"' _ "$0" "$@"
fi
. "$here/scratch.sh"
private_session 1366x768 "$0" "$@"
scratch desktop
# Nothing of the app's in the icon theme, whatever other tests install meanwhile: the package
# tests install and purge its icon under hicolor, and between the file going and the theme's
# cache being made again GTK found the icon in the cache, could not load it and showed none.
mkdir "$work/hicolor"
cp /usr/share/icons/hicolor/index.theme "$work/hicolor/"
mount --bind "$work/hicolor" /usr/share/icons/hicolor
. "$here/desktop_session.sh"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" TOVRIN_DEV=1 NO_AT_BRIDGE=1
export TOVRIN_DEV_URL="http://localhost:3100/e2e/style.html"
unset TOVRIN_BRIDGE_BIN
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
report="$work/report.jsonl"
log="$work/app.log"
settings="$XDG_CONFIG_HOME/ru.tovrin.app/page.ini"

window_manager
settings_portal
start_devserver() {
  "$bin/tovrin-devserver" --port 3100 --static "$here/desktop" --report "$report" \
    >>"$work/devserver.log" 2>&1 &
  devserver=$!
  pids+=("$devserver")
  for _ in $(seq 100); do curl -sf -o /dev/null http://localhost:3100/ && break; sleep 0.1; done
}
start_devserver

on_exit() { # status
  [[ $1 -eq 0 && $failures -eq 0 ]] && return
  echo "--- app log"; cat "$log"
  echo "--- report"; cat "$report" 2>/dev/null || true
}
field() { # event name: the last such event's value of name
  last "$1" | sed -n "s/.*\"$2\":\(\"[^\"]*\"\|[^,}]*\).*/\1/p"
}

# start_window [VAR=VALUE...]: the app with that environment, once its window shows.
start_window() {
  log_from=$(($(stat -c %s "$log" 2>/dev/null || echo 0) + 1))
  env "$@" "$bin/tovrin" >>"$log" 2>&1 &
  app=$!
  pids+=("$app")
  # A search meets windows that vanish as it reads them (BadWindow) and ends: try again.
  for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --pid "$app" --name '^Tovrin$' 2>/dev/null | head -1) || true
    [[ -n $window ]] && return 0
    sleep 0.1
  done
  echo "the app shows no window"
  return 1
}
# start_app [VAR=VALUE...]: the same, once its page has loaded.
start_app() {
  local loads
  loads=$(count load)
  start_window "$@"
  reaches load $((loads + 1)) 30 || { echo "the page did not load"; return 1; }
  sleep 0.5
}
# The app's exit status once it has ended: 0, as closing the window gives, unless the
# sanitizers' check at exit found something of ours still allocated (scratch.sh).
ended_well() {
  local status=0
  wait "$app" 2>/dev/null || status=$?
  exit_verdict "$status" "$(tail -c "+$log_from" "$log")"
}
# Closes the window as the user does (metacity's Alt+F4) and waits for the app to end.
close_app() {
  xdotool windowactivate --sync "$window" key alt+F4 2>/dev/null
  for _ in $(seq 100); do
    kill -0 "$app" 2>/dev/null || { check "  the app ended with status 0" ended_well; return; }
    sleep 0.1
  done
  echo "the app did not end when its window closed"
  kill "$app"
  return 1
}
size() { xdotool getwindowgeometry --shell "$window" | awk -F= '/WIDTH|HEIGHT/{printf "%s%s", sep, $2; sep="x"}'; }
size_is() { [[ "$(size)" == "$1" ]] || { echo "size $(size), not $1"; return 1; }; }
fits() { # width height: the window fits in that much
  local w h
  IFS=x read -r w h <<<"$(size)"
  ((w <= $1 && h <= $2)) || { echo "size ${w}x$h is not within $1x$2"; return 1; }
}
maximized() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT; }
not_maximized() { ! maximized; }
kept() { grep -qx "$1" "$settings" || { echo "page.ini has no $1:"; cat "$settings"; return 1; }; }

# A pixel's luminance, at X Y from the window's top left corner (from its bottom with a
# negative Y).
luma() {
  local r g b WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local y=$2
  ((y < 0)) && y=$((HEIGHT + y))
  read -r r g b <<<"$(/usr/bin/python3 "$here/desktop/pixel.py" $((X + $1)) $((Y + y)))"
  echo $(((r * 299 + g * 587 + b * 114) / 1000))
}
is_style() { # dark|light X Y: below or above the middle
  local l
  l=$(luma "$2" "$3")
  if [[ $1 == dark ]]; then ((l < 128)); else ((l >= 128)); fi ||
    { echo "luminance $l at $2,$3 is not $1"; return 1; }
}
header_is() { is_style "$1" 40 12; }
# The page's background, under the offline notice's text.
page_shows() { # dark|light
  for _ in $(seq 50); do
    is_style "$1" 40 -40 >/dev/null && return 0
    sleep 0.2
  done
  is_style "$1" 40 -40
}
page_is() { # dark|light: the page's media query at its last load
  local want=false
  [[ $1 == dark ]] && want=true
  [[ "$(field load dark)" == "$want" ]] || { echo "page: $(last load)"; return 1; }
}

# Style at start: what the portal says, or GSettings with no portal to ask.
#   case                      portal         app's own GSettings     style
style_cases=(
  "portal-dark              prefer-dark    -                       dark"
  "portal-light             prefer-light   -                       light"
  "portal-no-preference     default        -                       light"
  "no-portal-gsettings-dark -              prefer-dark             dark"
)
for row in "${style_cases[@]}"; do
  read -r name portal gsettings style <<<"$row"
  env=(GSETTINGS_BACKEND=memory)
  if [[ $portal != - ]]; then
    color_scheme "$portal"
  else
    mkdir -p "$work/own/glib-2.0/settings"
    printf "[org/gnome/desktop/interface]\ncolor-scheme='%s'\n" "$gsettings" \
      >"$work/own/glib-2.0/settings/keyfile"
    env=(GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$work/own" DBUS_SESSION_BUS_ADDRESS=disabled:)
  fi
  start_app "${env[@]}"
  check "$name: the header bar is $style" header_is "$style"
  check "$name: the page prefers $style" page_is "$style"
  close_app
done

# A portal slow to answer holds no window: it shows meanwhile, and the answer applies when
# it comes. On a bus of its own, where a stand-in owns the portal's name.
slow_bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$work/slow-bus.pid")"
pids+=("$(cat "$work/slow-bus.pid")")
DBUS_SESSION_BUS_ADDRESS="$slow_bus" /usr/bin/python3 "$here/desktop/slow_portal.py" 1500 1 \
  "$work/slow-portal.answered" >"$work/slow-portal.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  DBUS_SESSION_BUS_ADDRESS="$slow_bus" gdbus call --session --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner \
    org.freedesktop.portal.Desktop 2>/dev/null | grep -q true && break
  sleep 0.1
done
start_window GSETTINGS_BACKEND=memory DBUS_SESSION_BUS_ADDRESS="$slow_bus"
check "a slow portal: the window shows before it answers" test ! -e "$work/slow-portal.answered"
dark_once_answered() {
  for _ in $(seq 100); do
    [[ -e "$work/slow-portal.answered" ]] && header_is dark >/dev/null && return 0
    sleep 0.1
  done
  header_is dark
}
check "  and takes its answer when it comes" dark_once_answered
close_app

# Spelling costs nothing until a person starts with the page: the dictionaries' engine
# (enchant's hunspell module) comes with the first press in it, not before.
spelling_loaded() { grep -q enchant_hunspell "/proc/$app/maps"; }
spelling_comes() {
  for _ in $(seq 100); do spelling_loaded && return 0; sleep 0.1; done
  echo "no spelling dictionary loaded"
  return 1
}
start_app GSETTINGS_BACKEND=memory
check "no spelling dictionary loads with the page" bash -c '! grep -q enchant_hunspell "/proc/$1/maps"' - "$app"
xdotool mousemove --window "$window" 300 300 click 1
check "  one does at the first click in it" spelling_comes
close_app

# The app's own offline notice takes the window's style.
kill "$devserver"
wait "$devserver" 2>/dev/null || true
for style in dark light; do
  color_scheme "prefer-$style"
  start_window GSETTINGS_BACKEND=memory
  check "the offline notice in a $style window is $style" page_shows "$style"
  close_app
done
start_devserver

# A change while the app runs reaches the header bar and the page within a second.
color_scheme prefer-light
start_app GSETTINGS_BACKEND=memory
for style in dark light; do
  schemes=$(count scheme)
  changed=$(date +%s%3N)
  color_scheme "prefer-$style"
  check "changed to $style: the page follows within a second" reaches scheme $((schemes + 1)) 1
  check "changed to $style: the page prefers $style" \
    test "$(field scheme dark)" == "$([[ $style == dark ]] && echo true || echo false)"
  check "changed to $style: the header bar follows" header_is "$style"
  echo "  (the page heard it $(($(field scheme at) - changed)) ms after the change)"
done
close_app

echo "--- window"
color_scheme default
rm -f "$settings"
# Sizes the app keeps are the inside below the header bar, the page's size here.
inner_is() { # event WIDTHxHEIGHT
  [[ "$(field "$1" width)x$(field "$1" height)" == "$2" ]] || { echo "page: $(last "$1")"; return 1; }
}
# The first start: the default inside (1280x860), cut to nine tenths of the small screen's
# work area; the window adds its resize border (5 pixels a side without a compositor).
start_app
# The icon property may come a little after the window shows, later on a loaded machine.
has_icon() {
  for _ in $(seq 150); do
    xprop -id "$window" _NET_WM_ICON 2>/dev/null | grep -q 'Icon (16 x 16)' && return 0
    sleep 0.1
  done
  return 1
}
check "the window has its icon, with none installed" has_icon
check "first start: the default width cut to the work area" test "$(field load width)" -eq $((1366 * 9 / 10))
check "first start: within nine tenths of the work area's height" fits 1366 $((768 * 9 / 10 + 10))
# The minimum holds however small the user drags it.
xdotool windowsize --sync "$window" 100 100 || true
sleep 0.5
check "the minimum inside holds" inner_is resize 380x560
xdotool windowsize --sync "$window" 900 700
sleep 0.5
inner="$(field resize width)x$(field resize height)"
close_app
check "closing keeps the size" kept "width=${inner%x*}"
check "closing keeps the size (height)" kept "height=${inner#*x}"
check "closing keeps it not maximized" kept "maximized=false"
start_app
check "second start: the kept size" size_is 900x700
xdotool key --window "$window" alt+F10
for _ in $(seq 30); do maximized && break; sleep 0.1; done
check "maximized by the window manager" maximized
close_app
check "closing keeps the maximized state" kept "maximized=true"
check "closing while maximized keeps the size before" kept "width=${inner%x*}"
start_app
check "third start: maximized" maximized
xdotool key --window "$window" alt+F10
for _ in $(seq 30); do not_maximized && break; sleep 0.1; done
sleep 0.5
check "unmaximized: back to the kept size" size_is 900x700
close_app
# A size kept on a larger screen fits this one.
printf '[page]\nzoom=1.25\n[window]\nwidth=2400\nheight=1500\nmaximized=false\n' >"$settings"
start_app
check "a kept size larger than the screen fits the work area" fits 1366 768
close_app
check "the zoom level beside the window's size stays" kept "zoom=1.25"

echo "--- web data"
# What the previous version left: the engine's default folders under the program's name.
old_data="$XDG_DATA_HOME/tovrin" new_data="$XDG_DATA_HOME/ru.tovrin.app/web"
rm -rf "$XDG_DATA_HOME/ru.tovrin.app" "$XDG_CACHE_HOME/ru.tovrin.app"
/usr/bin/python3 "$here/desktop/old_version.py" "$TOVRIN_DEV_URL?session=before" >>"$log" 2>&1
check "the old version left its data" test -d "$old_data/localstorage"
start_app
check "the page keeps what it stored before the move" test "$(field load kept)" == '"before"'
check "the data moved to ru.tovrin.app/web" test -d "$new_data/localstorage"
check "the old folder is gone" test ! -e "$old_data"
check "the cache moved to ru.tovrin.app/web" \
  test -d "$XDG_CACHE_HOME/ru.tovrin.app/web" -a ! -e "$XDG_CACHE_HOME/tovrin"
close_app
# Once moved, a folder under the old name (an old version run again) is left alone.
start_app TOVRIN_DEV_URL="$TOVRIN_DEV_URL?session=after"
close_app
mkdir -p "$old_data/localstorage"
start_app
check "a later old folder is not carried over" test -d "$old_data/localstorage"
check "the moved data stays" test "$(field load kept)" == '"after"'
check "cookies are kept between runs" test "$(field load cookie)" == '"sid=after"'
close_app

echo "$failures failed"
[[ $failures -eq 0 ]]
