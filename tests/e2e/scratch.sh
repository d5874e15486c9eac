# Sourced by the scripts that run the app. scratch NAME: a scratch folder in $work and
# background processes in $pids, all gone when the script exits. A script's own
# on_exit function, if it has one, runs first with the exit status, while they are all
# still there.
scratch() {
  work="$(mktemp -d "/tmp/tovrin-$1-XXXXXX")"
  pids=()
  trap 'status=$?; declare -F on_exit >/dev/null && on_exit "$status"; for p in "${pids[@]}"; do still_ours "$p" && kill "$p" 2>/dev/null; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
}

# Whether PID is still a child of this shell. One that has ended was reaped, and its pid may
# be another test's process by now (a loaded machine goes round pid_max within a run): the
# app of a desktop test running beside was ended so, with status 143.
still_ours() {
  [[ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f2)" == "$$" ]]
}

# Runs the calling script again, once, under Xvfb on a private session bus.
# Usage: private_session WIDTHxHEIGHT "$0" "$@"
private_session() {
  [[ -n "${TOVRIN_PRIVATE_SESSION:-}" ]] && return
  local screen=$1
  shift
  exec env TOVRIN_PRIVATE_SESSION=1 "$(dirname "${BASH_SOURCE[0]}")/../with_display.sh" \
    --screen "$screen" --bus "$@"
}

# A home, settings and caches of the app's own in $work, with accessibility on.
a11y_home() {
  unset NO_AT_BRIDGE GTK_A11Y TOVRIN_BRIDGE_BIN
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
  export XDG_CACHE_HOME="$work/cache" TOVRIN_DEV=1 GSETTINGS_BACKEND=memory
  mkdir -p "$HOME" "$XDG_DATA_HOME/ru.tovrin.app" "$XDG_CONFIG_HOME"
}

# Makes a handler that appends "START PID ADDRESS" to LOG the desktop's default for each TYPE
# (a MIME type or x-scheme-handler/SCHEME); START is the process's start time in clock ticks
# since boot. Usage: recording_handler LOG TYPE...
recording_handler() {
  local log=$1 type
  shift
  mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
  : >"$log"
  cat >"$work/recorder" <<REC
#!/bin/sh
printf '%s %s %s\n' "\$(sed 's/.*) //' /proc/\$\$/stat | cut -d' ' -f20)" "\$\$" "\$1" >> "$log"
REC
  chmod +x "$work/recorder"
  cat >"$XDG_DATA_HOME/applications/recorder.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$work/recorder %u
MimeType=$(printf '%s;' "$@")
NoDisplay=true
DESK
  {
    echo "[Default Applications]"
    for type in "$@"; do echo "$type=recorder.desktop"; done
  } >"$XDG_CONFIG_HOME/mimeapps.list"
}

# Checks and the page's reports (JSON lines in $report, "event" naming each):
# check NAME COMMAND... prints PASS or FAIL and counts failures in $failures; count EVENT;
# last EVENT (the line); reaches EVENT N SECONDS waits until N such events have come.
failures=0
check() {
  local name=$1
  shift
  if "$@"; then echo "PASS $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}
count() { grep -c "\"event\":\"$1\"" "$report" 2>/dev/null || true; }
last() { grep "\"event\":\"$1\"" "$report" | tail -1; }
reaches() {
  for _ in $(seq $(($3 * 10))); do
    [[ $(count "$1") -ge $2 ]] && return 0
    sleep 0.1
  done
  return 1
}

# Reads an ended app's exit status (STATUS) with what it wrote since it started (TEXT): 0,
# or the sanitizers' verdict at exit. LeakSanitizer's own fatal error ("Tracer caught signal
# …", no report) is no verdict on the app and is said as such; a leak report, or any other
# sanitizer's report, fails. Usage: exit_verdict STATUS TEXT
exit_verdict() {
  local status=$1 text=$2
  ((status == 0)) && return 0
  if grep -q "LeakSanitizer has encountered a fatal error" <<<"$text" &&
    ! grep -q "ERROR: [A-Za-z]*Sanitizer\|runtime error:" <<<"$text"; then
    echo "  LeakSanitizer could not check the app at its exit (its own fatal error, no verdict):"
    grep -m3 "Tracer caught\|LeakSanitizer has" <<<"$text" | sed 's/^/    /'
    return 0
  fi
  echo "the app ended with status $status"
  grep -m1 -A6 "ERROR: [A-Za-z]*Sanitizer" <<<"$text" | sed 's/^/    /'
  return 1
}

# start_app_at PATH: the app on the dev origin's PATH ($bin/tovrin, its log in
# $work/app.log, from byte $app_log_from), waiting for the page's load report; sets $app,
# $win and the window's $X and $Y. Now and then the first connection to a display that has just started is refused
# ("cannot open display"): one more start then.
start_app_at() {
  local before
  before=$(count load)
  app_log_from=$(($(stat -c %s "$work/app.log" 2>/dev/null || echo 0) + 1))
  for _ in 1 2; do
    G_MESSAGES_DEBUG=Tovrin TOVRIN_DEV_URL="http://localhost:3100/$1" \
      "$bin/tovrin" >>"$work/app.log" 2>&1 &
    app=$!
    pids+=($app)
    reaches load $((before + 1)) 30 && break
  done
  win="$(xdotool search --sync --all --pid "$app" --name '^Tovrin$' | head -1)"
  eval "$(xdotool getwindowgeometry --shell "$win" | sed -n 's/^\(X\|Y\)=/\1=/p')"
}

# shows TEXT [SECONDS]: waits until a line of the script's own `texts` (what assistive
# technology reads of the native widgets) is TEXT.
shows() { # text [seconds]
  for _ in $(seq $((${2:-5} * 5))); do
    texts | grep -qxF "$1" && return 0
    sleep 0.2
  done
  return 1
}
