# Sourced by the scripts that run the app as on a GNOME desktop, after scratch.sh and
# inside private_session (an X display and a session bus of the test's own).
#   window_manager            metacity on the display, once it manages windows
#   color_scheme SCHEME       the desktop's style: default, prefer-dark or prefer-light
#                             (once the portal runs, returns when the portal tells it)
#   settings_portal           xdg-desktop-portal with its GTK backend on the session bus,
#                             reading the style color_scheme writes
#   portal_color_scheme       what the portal tells applications: 0 none, 1 dark, 2 light
# The portal's settings live in a keyfile of their own ($work/desktop), apart from the app's.

window_manager() {
  metacity --replace --sm-disable --no-composite >"$work/metacity.log" 2>&1 &
  pids+=($!)
  local _
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "metacity did not start" >&2
  cat "$work/metacity.log" >&2
  return 1
}

# GSettings' keyfile backend notices the file changing, so a running portal follows it.
color_scheme() { # default|prefer-dark|prefer-light
  local dir="$work/desktop/glib-2.0/settings"
  mkdir -p "$dir"
  printf "[org/gnome/desktop/interface]\ncolor-scheme='%s'\n" "$1" >"$dir/keyfile.new"
  mv "$dir/keyfile.new" "$dir/keyfile"
  [[ -n "${portal_runs:-}" ]] || return 0
  local want=0 _
  case $1 in prefer-dark) want=1 ;; prefer-light) want=2 ;; esac
  for _ in $(seq 50); do
    [[ "$(portal_color_scheme 2>/dev/null)" == "$want" ]] && return 0
    sleep 0.1
  done
  echo "the portal does not tell $1" >&2
  return 1
}

# The backend first, with the keyfile settings, so that the portal finds it on the bus
# rather than having the bus start one with the bus's own environment.
settings_portal() {
  [[ -f "$work/desktop/glib-2.0/settings/keyfile" ]] || color_scheme default
  local env=(env GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$work/desktop" XDG_CURRENT_DESKTOP=GNOME
    GTK_USE_PORTAL=0 NO_AT_BRIDGE=1)
  "${env[@]}" /usr/libexec/xdg-desktop-portal-gtk >"$work/portal-gtk.log" 2>&1 &
  pids+=($!)
  portal_owned org.freedesktop.impl.portal.desktop.gtk || return 1
  "${env[@]}" /usr/libexec/xdg-desktop-portal >"$work/portal.log" 2>&1 &
  pids+=($!)
  portal_owned org.freedesktop.portal.Desktop || return 1
  local _
  for _ in $(seq 100); do
    portal_color_scheme >/dev/null 2>&1 && portal_runs=1 && return 0
    sleep 0.1
  done
  echo "the settings portal does not answer" >&2
  cat "$work/portal-gtk.log" "$work/portal.log" >&2
  return 1
}

portal_owned() { # bus name
  local _
  for _ in $(seq 100); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true && return 0
    sleep 0.1
  done
  echo "nothing owns $1" >&2
  return 1
}

portal_color_scheme() {
  gdbus call --session --dest org.freedesktop.portal.Desktop \
    --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.portal.Settings.Read org.freedesktop.appearance color-scheme |
    sed -n 's/.*uint32 \([0-9]*\).*/\1/p' | grep .
}
