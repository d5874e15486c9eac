#!/usr/bin/env bash
# Malformed command calls through the page (pages/malformed.html) in the real app under
# Xvfb: every call refused with a text, the app answering throughout, nothing on disk
# changed. Usage: malformed.sh BIN_DIR PAGES_DIR [small|full]
set -euo pipefail
bin="$(cd "$1" && pwd)"
pages="$(cd "$2" && pwd)"
scale="${3:-small}"
if [[ -z "${E2E_INNER:-}" ]]; then
  exec env E2E_INNER=1 "$(dirname "$0")/../with_display.sh" --screen 1024x768 "$0" "$@"
fi

. "$(dirname "$0")/scratch.sh"
scratch malformed

# The pages are served from a copy: the page waits for the file "go" the driver adds.
cp -r "$pages" "$work/pages"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" TOVRIN_DEV=1 TOVRIN_BRIDGE_BIN="$bin/fake-runner"
export NO_AT_BRIDGE=1 GTK_A11Y=none GSETTINGS_BACKEND=memory
# Apps started one after another, or side by side, must not hand over to each other:
# without a session bus each runs alone.
export DBUS_SESSION_BUS_ADDRESS=disabled:
# An ffmpeg on PATH: starting the agent fetches no tools.
mkdir -p "$HOME/Downloads" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$work/tools"
printf '#!/bin/sh\n' >"$work/tools/ffmpeg"
chmod +x "$work/tools/ffmpeg"
export PATH="$work/tools:$PATH"

report="$work/report.jsonl"
"$bin/tovrin-devserver" --port 3100 --static "$work/pages" --report "$report" >"$work/devserver.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null http://localhost:3100/ && break; sleep 0.1; done

wait_for() { # suite seconds
  for _ in $(seq $(($2 * 10))); do
    grep -q "\"suite\":\"$1\"" "$report" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# Every file under HOME and the app's data folder, with its digest, before and after.
disk_state() {
  { find "$HOME"; find "$XDG_DATA_HOME" -name folders.json; } 2>/dev/null | sort | while IFS= read -r f; do
      if [[ -f "$f" ]]; then printf '%s %s\n' "$f" "$(sha256sum <"$f" | cut -c1-64)"; else echo "$f"; fi
    done
}

TOVRIN_DEV_URL="http://localhost:3100/e2e/malformed.html?scale=$scale" "$bin/tovrin" >"$work/app.log" 2>&1 &
app=$!
pids+=("$app")
failures=0
if ! wait_for malformed-ready 60; then
  echo "FAIL malformed: the page never got ready"
  failures=1
else
  disk_state >"$work/before"
  : >"$work/pages/go"
  wait_for malformed 600 || { echo "FAIL malformed: no report"; failures=1; }
fi
disk_state >"$work/after" || true
if ! kill -0 "$app" 2>/dev/null; then echo "FAIL app: it has ended"; failures=$((failures + 1)); fi
if [[ -s "$work/before" ]] && ! diff "$work/before" "$work/after"; then
  echo "FAIL disk: files changed"
  failures=$((failures + 1))
fi

line="$(grep '"suite":"malformed"' "$report" || true)"
grep -o '{"name":"[^"]*","ok":\(true\|false\),"detail":"\([^"\\]\|\\.\)*"}' <<<"$line" | while IFS= read -r r; do
  name="$(sed -E 's/^\{"name":"([^"]*)".*/\1/' <<<"$r")"
  detail="$(sed -E 's/.*"detail":"(.*)"\}$/\1/' <<<"$r")"
  if grep -q '"ok":true' <<<"$r"; then echo "PASS $name -- $detail"; else echo "FAIL $name -- $detail"; fi
done | tee "$work/summary"
failures=$((failures + $(grep -c '^FAIL' "$work/summary" || true)))
field() { sed -nE "s/.*\"$1\":([0-9]+).*/\1/p" <<<"$line"; }
echo "STRESS|7 bad input from the page|$(field cases) calls, bodies of $(( $(field bigBytes || echo 0) >> 20 )) MiB, depth $(field depth)|$(field refused) refused with a text; slowest answer after one $(field slowestMs) ms; $failures failures"
if ((failures)); then
  echo "--- app log"; tail -n 40 "$work/app.log" || true
  exit 1
fi
