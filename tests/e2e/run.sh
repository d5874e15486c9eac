#!/usr/bin/env bash
# End-to-end: the real app under Xvfb against the dev server, driven by test pages
# that report to the server. Addresses handed to the desktop are recorded by a
# handler registered in mimeapps.list. Usage: run.sh BIN_DIR PAGES_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
pages="$(cd "$2" && pwd)"
if [[ -z "${E2E_INNER:-}" ]]; then
  exec env E2E_INNER=1 "$(dirname "$0")/../with_display.sh" --screen 1400x950 "$0" "$@"
fi

. "$(dirname "$0")/scratch.sh"
scratch e2e

export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" TOVRIN_DEV=1 TOVRIN_BRIDGE_BIN="$bin/tovrin-runner"
# The recording handler lives in the shared data dir; each app has a data home of its own.
export XDG_DATA_DIRS="$work/data:/usr/local/share:/usr/share"
export NO_AT_BRIDGE=1 GTK_A11Y=none GSETTINGS_BACKEND=memory
# Apps started one after another, or side by side, must not hand over to each other:
# without a session bus each runs alone.
export DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p "$HOME/Downloads" "$XDG_CACHE_HOME"
handed="$work/handed.log"
# The app launches handlers one after another, but they append in whatever order they
# get to run; each records its process id, which follows the launch order.
recording_handler "$handed" x-scheme-handler/{http,https,mailto,tg,ftp,tel}

report="$work/report.jsonl"
# 127.0.0.1:3101 stands in for a foreign site and counts what reaches it.
"$bin/tovrin-devserver" --port 3100 --static "$pages" --report "$report" --foreign 3101 \
  >"$work/devserver.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null http://localhost:3100/ && break; sleep 0.1; done

failures=0
wait_for() { # suite seconds
  for _ in $(seq $(($2 * 10))); do
    grep -q "\"suite\":\"$1\"" "$report" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "e2e: no report from suite $1"; failures=$((failures + 1)); return 1
}
start_app() { # page; each app gets data and cache folders of its own
  XDG_DATA_HOME="$work/data-$1" XDG_CACHE_HOME="$work/cache-$1" \
    TOVRIN_DEV_URL="http://localhost:3100/e2e/$1" "$bin/tovrin" >>"$work/app.log" 2>&1 &
  pids+=($!)
}

start_app bridge.html
first_app=${pids[-1]}
wait_for bridge 60 || true
kill "$first_app" 2>/dev/null || true

# Folder picking through the real dialog.
mkdir -p "$work/picked"
start_app pick.html
# The dialog opens on "Recent"; Alt+Home leaves it so that a typed location is taken.
type_path() {
  local win x y w h
  win="$(xdotool search --sync --name "Папка проекта для агента Tovrin" | head -1)"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$win" | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/\1=/p')"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  sleep 0.3
  xdotool key alt+Home
  sleep 0.5
  xdotool key ctrl+l
  sleep 0.2
  xdotool key ctrl+a BackSpace
  printf '%s' "$work/picked/" | xclip -selection clipboard
  xdotool key ctrl+v
  sleep 0.4
  xdotool key Return
  return 0
}
if wait_for pick-waiting 60; then
  type_path 2>/dev/null
  if wait_for pick-again 30; then
    type_path 2>/dev/null
    wait_for pick 30 || true
  fi
fi

# A second process, started while the picking one still runs, has a key of its own.
start_app second.html
wait_for second 60 || true
# Finished apps close, so that the guard page's click lands on its own window.
for p in "${pids[@]:1}"; do kill "$p" 2>/dev/null || true; done

start_app transport.html
transport_app=${pids[-1]}
# The page asks for a file of its folder to grow without pause while it reads it.
if wait_for transport-grow 120; then
  name="$(sed -nE 's/.*"suite":"transport-grow","name":"([^"]*)".*/\1/p' "$report")"
  (while :; do printf x; done >>"$HOME/Downloads/Tovrin/$name/growing.bin") &
  appender=$!
  pids+=("$appender")
  echo '{"suite":"transport-growing"}' >>"$report"
  wait_for transport-grow-stop 120 || true
  kill "$appender" 2>/dev/null || true
fi
# The page asks for a tree large enough that its listing comes in parts.
if wait_for transport-tree 120; then
  tree="$HOME/Downloads/Tovrin/$name/tree"
  for d in $(seq -w 1 30); do
    mkdir -p "$tree/d$d"
    (cd "$tree/d$d" && touch file-with-a-longer-name-{001..400})
  done
  mkdir -p "$tree/.ssh" && touch "$tree/.ssh/id"
  echo '{"suite":"transport-tree-made"}' >>"$report"
fi
wait_for transport 120 || true
kill "$transport_app" 2>/dev/null || true

# The guard page asks for a real click inside a foreign frame at page coordinates, with
# its own size: the page sits below the header bar, centred between the window's borders.
click_in_app() { # pid x y page-width page-height
  local win X Y WIDTH HEIGHT
  # GDK's small leader window carries the name too; the main window holds the page.
  for win in $(xdotool search --sync --all --pid "$1" --name '^Tovrin$'); do
    eval "$(xdotool getwindowgeometry --shell "$win" | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/\1=/p')"
    ((WIDTH >= $4)) && break
  done
  xdotool mousemove $((X + (WIDTH - $4) / 2 + $2)) $((Y + HEIGHT - $5 - (WIDTH - $4) / 2 + $3)) click 1
}
field() { sed -E "s/.*\"$1\":([0-9]+).*/\\1/" <<<"$at"; } # a number the page reported
start_app guard.html
guard_app=${pids[-1]}
for n in 1 2; do # the page asks twice
  for _ in $(seq 900); do
    (($(grep -c '"suite":"guard-click"' "$report") >= n)) && break
    sleep 0.1
  done
  at="$(grep '"suite":"guard-click"' "$report" | sed -n "${n}p")"
  if [[ -z "$at" ]]; then
    echo "e2e: the guard page did not ask for click $n"; failures=$((failures + 1)); break
  fi
  click_in_app "$guard_app" "$(field x)" "$(field y)" "$(field w)" "$(field h)" ||
    echo "e2e: click $n into the foreign frame failed"
done
if wait_for guard-done 30; then wait_for landed 30 || true; fi

# What every page reported.
python_free_check() {
  local line name ok detail
  while IFS= read -r line; do
    [[ -z "$line" ]] && continue
    local suite
    suite="$(sed -E 's/.*"suite":"([^"]*)".*/\1/' <<<"$line")"
    { grep -o '{"name":"[^"]*","ok":\(true\|false\),"detail":"\([^"\\]\|\\.\)*"}' <<<"$line" || true; } |
      while IFS= read -r r; do
        name="$(sed -E 's/^\{"name":"([^"]*)".*/\1/' <<<"$r")"
        ok="$(sed -E 's/.*"ok":(true|false).*/\1/' <<<"$r")"
        detail="$(sed -E 's/.*"detail":"(.*)"\}$/\1/' <<<"$r")"
        if [[ "$ok" == true ]]; then echo "PASS $suite: $name"; else echo "FAIL $suite: $name -- $detail"; fi
      done
  done <"$report"
}
python_free_check | tee "$work/summary"
failures=$((failures + $(grep -c '^FAIL' "$work/summary" || true)))

# What reached the desktop's handler, in order.
expected=(
  "https://example.org/a%20b"
  "http://localhost:3100/rel/x"
  "https://a.example/"
  "https://b.example/"
  "https://eviltovrin.ru/"
  "https://redirected.example/"
  "http://127.0.0.1:3101/nav/href"
  "http://127.0.0.1:3101/nav/replace"
  "http://127.0.0.1:3101/nav/link"
  "http://127.0.0.1:3101/nav/form"
  "http://127.0.0.1:3101/nav/meta"
  "http://127.0.0.1:3101/nav/window-open"
  "http://127.0.0.1:3101/nav/redirect"
  "http://127.0.0.1:3101/nav/frame-top"
  "http://127.0.0.1:3101/nav/frame-script"
)
sleep 1
# The handlers in the order the app started them: by their start time, and within one clock
# tick by pid. Pids alone do not keep it: they start again from the bottom at pid_max, which a
# loaded machine goes round more than once in a run (within a tick, the wrap is undone).
mapfile -t got < <(awk -v max="$(cat /proc/sys/kernel/pid_max)" '
  { t[NR] = $1; pid[NR] = $2; addr[NR] = $3
    if (!(t[NR] in lo) || $2 < lo[t[NR]]) lo[t[NR]] = $2
    if ($2 > hi[t[NR]]) hi[t[NR]] = $2 }
  END { for (i = 1; i <= NR; i++)
          print t[i], (hi[t[i]] - lo[t[i]] > max / 2 && pid[i] < max / 2 ? pid[i] + max : pid[i]), addr[i] }' \
  "$handed" | sort -k1,1n -k2,2n | cut -d' ' -f3-)
echo "handed to the desktop: ${got[*]:-(none)}"
if [[ "${got[*]:-}" != "${expected[*]}" ]]; then
  echo "FAIL handoff: expected ${expected[*]}"
  failures=$((failures + 1))
else
  echo "PASS handoff order"
fi
passed=$(grep -c '^PASS' "$work/summary" || true)
echo "$((passed + (failures == 0))) passed, $failures failed"
if ((failures)); then
  echo "--- app log"; cat "$work/app.log" || true
  exit 1
fi
