#!/usr/bin/env bash
# Through the page, each figure beside a reference measured in the same run:
# folder_check round trip and 1000 calls in flight against a MessageChannel round trip;
# folder_read of 32 MiB against the page copying 32 MiB, folder_write of 32 MiB against a
# durable write by hand; 20 reads in a row with the processes' memory and descriptors
# around them; folder_walk of 100,000 files against find; start-up to the bridge being
# ready, and the window process's memory then, against a bare WebKitGTK window loading the
# same kind of page; the first edit of a field: the time to its first spelling underline,
# the window's longest stall meanwhile and the memory it adds.
# Usage: page_bench.sh BIN_DIR [start] (port 3100 must be free; "start" measures the start
# and the first edit only; BENCH_APP_LOG=FILE keeps the app's messages)
set -euo pipefail
bin="$(cd "$1" && pwd)"
pages="$(cd "$(dirname "$0")/pages" && pwd)"
if [[ -z "${BENCH_INNER:-}" ]]; then
  exec env BENCH_INNER=1 "$(dirname "$0")/../tests/with_display.sh" --screen 1400x950 "$0" "$@"
fi
work="$(mktemp -d /tmp/tovrin-bench-XXXXXX)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=memory
# Apps started one after another, or side by side, must not hand over to each other:
# without a session bus each runs alone.
export DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p "$HOME/Downloads" "$work/static"
cp "$pages"/*.html "$work/static/"
# Another program on the port would answer in the dev server's place.
if (exec 3<>/dev/tcp/127.0.0.1/3100) 2>/dev/null; then
  echo "page bench: port 3100 is in use by another program; stop it, or run the bench in a" \
    "network namespace of its own: unshare -n bash -c 'ip link set lo up; $0 $*'" >&2
  exit 1
fi
report="$work/report.jsonl"
"$bin/tovrin-devserver" --port 3100 --static "$work/static" --report "$report" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null http://localhost:3100/ && break; sleep 0.1; done
if ! kill -0 "${pids[-1]}" 2>/dev/null; then
  echo "page bench: the dev server did not start on port 3100" >&2
  exit 1
fi

now_ms() { date +%s%3N; }
memory() { # pid: resident and anonymous proportional set, in KiB
  echo "$(awk '/^VmRSS/{print $2}' "/proc/$1/status") $(awk '/^Pss_Anon/{print $2}' "/proc/$1/smaps_rollup")"
}
reported() { # suite [tries]: waits for the page's report line of `suite`, prints it
  local _
  for _ in $(seq "${2:-2000}"); do grep -q "\"suite\":\"$1\"" "$report" && break; sleep 0.01; done
  grep -m1 "\"suite\":\"$1\"" "$report"
}
# Memory is read a second after the ready report, once the page has settled.
ready_after() { # command... ; prints ms from start to the page's ready report, then memory
  : >"$report"
  local t0 pid at
  t0=$(now_ms)
  "$@" >/dev/null 2>&1 &
  pid=$!
  at=$(reported ready | sed -nE 's/.*"at":([0-9]+).*/\1/p')
  if [[ -z "$at" ]]; then
    echo "page bench: no ready report from $1" >&2
    return 1
  fi
  sleep 1
  echo "$((at - t0)) $(memory "$pid")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
row() { # label ours reference unit target
  printf '%-46s tovrin %9.3f %s   reference %9.3f %s   ratio %s   (target %s)\n' \
    "$1" "$2" "$4" "$3" "$4" "$(ratio "$2" "$3")" "$5"
}
mib() { awk -v k="$1" 'BEGIN{printf "%.1f", k / 1024}'; }

ours=(); ref=(); ours_rss=(); ref_rss=(); ours_anon=(); ref_anon=()
for _ in 1 2 3 4 5 6 7; do
  read -r ms rss anon <<<"$(TOVRIN_DEV=1 TOVRIN_DEV_URL=http://localhost:3100/e2e/bare.html ready_after "$bin/tovrin")"
  ours+=("$ms"); ours_rss+=("$rss"); ours_anon+=("$anon")
  read -r ms rss anon <<<"$(ready_after "$bin/bench_bare_webview" http://localhost:3100/e2e/bare.html)"
  ref+=("$ms"); ref_rss+=("$rss"); ref_anon+=("$anon")
done
row "start-up to bridge ready (vs bare view)" "$(median "${ours[@]}")" "$(median "${ref[@]}")" ms \
  "ratio <= 1.3, aim 1.2"
printf '%-46s %s ms   reference %s ms\n' "  the seven starts" "${ours[*]}" "${ref[*]}"
row "  window process RSS a second after" "$(mib "$(median "${ours_rss[@]}")")" \
  "$(mib "$(median "${ref_rss[@]}")")" MiB "the previous release's + 3 MiB"
row "  window process anonymous PSS then" "$(mib "$(median "${ours_anon[@]}")")" \
  "$(mib "$(median "${ref_anon[@]}")")" MiB "the previous release's + 3 MiB"

# The first edit: spelling comes with the first field taken, not before.
: >"$report"
TOVRIN_DEV=1 TOVRIN_DEV_URL=http://localhost:3100/e2e/field.html "$bin/tovrin" >/dev/null 2>>"${BENCH_APP_LOG:-/dev/null}" &
app=$!
pids+=("$app")
reported ready >/dev/null
sleep 2
read -r rss_before anon_before <<<"$(memory "$app")"
xdotool mousemove 700 475 mousemove 702 477
placed="$(reported placed 500)"
dx=$(sed -nE 's/.*"dx":(-?[0-9]+).*/\1/p' <<<"$placed")
dy=$(sed -nE 's/.*"dy":(-?[0-9]+).*/\1/p' <<<"$placed")
underline_ms=$(/usr/bin/python3 "$(dirname "$0")/first_underline.py" 700 475 "$dx" "$dy" 800 140 10)
stall="$(reported stall 1000)"
sleep 1
read -r rss_after anon_after <<<"$(memory "$app")"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
stalled() { sed -nE "s/.*\"$1\":\"?([0-9.-]+)\"?.*/\\1/p" <<<"$stall"; }
printf '%-46s %s ms from the click   (no reference: what a person waits for)\n' \
  "first edit: time to the first underline" "$underline_ms"
row "  the window's longest stall meanwhile" "$(stalled loading_ms)" "$(stalled idle_ms)" ms \
  "< 50 ms; reference: the longest before the field was taken"
printf '%-46s RSS +%s MiB, anonymous PSS +%s MiB   (to %s and %s MiB)\n' "  memory it adds" \
  "$(mib $((rss_after - rss_before)))" "$(mib $((anon_after - anon_before)))" \
  "$(mib "$rss_after")" "$(mib "$anon_after")"
[[ "${2:-}" != start ]] || exit 0

: >"$report"
TOVRIN_DEV=1 TOVRIN_DEV_URL=http://localhost:3100/e2e/ipc.html "$bin/tovrin" >/dev/null 2>>"${BENCH_APP_LOG:-/dev/null}" &
app=$!
pids+=("$app")
web_process() { # the app's web process, a child or (sandboxed) below bubblewrap's
  local p q
  for p in $(pgrep -x WebKitWebProces); do
    q=$p
    while [[ "$q" -gt 1 ]]; do
      q="$(awk '/^PPid/{print $2}' "/proc/$q/status" 2>/dev/null || echo 0)"
      [[ "$q" == "$app" ]] && { echo "$p"; return; }
    done
  done
}
sample() { # pid: resident KiB and open descriptors
  echo "$(awk '/^VmRSS/{print $2}' "/proc/$1/status") KiB, $(ls "/proc/$1/fd" | wc -l) fds"
}
fill_walk_tree() { # 1000 folders of 100 files each
  local tree="$HOME/Downloads/Tovrin/$1" d
  for d in $(seq -w 1 1000); do
    mkdir "$tree/d$d"
    (cd "$tree/d$d" && touch f{001..100})
  done
  find "$tree" -printf '%P %s %T@\n' >/dev/null
  finds=()
  for _ in 1 2 3 4 5 6 7; do
    t0=$(date +%s%N)
    find "$tree" -printf '%P %s %T@\n' >/dev/null
    finds+=("$((($(date +%s%N) - t0) / 1000))")
  done
}
dd if=/dev/urandom of="$work/src.bin" bs=1M count=32 status=none
# Serves the page's requests (one line each in the report) until its figures arrive.
served=0
answer() { echo "{\"suite\":\"$1-done\"${2:-}}" >>"$report"; }
for _ in $(seq 3000); do
  grep -q '"suite":"ipc"' "$report" && break
  mapfile -t lines < <(tail -n +"$((served + 1))" "$report")
  for l in "${lines[@]}"; do
    served=$((served + 1))
    step="$(sed -nE 's/^\{"suite":"([^"]*)".*/\1/p' <<<"$l")"
    name="$(sed -nE 's/.*"name":"([^"]*)".*/\1/p' <<<"$l")"
    case "$step" in
      # The driver's own answers share the report; "durable-0-done" is not a request.
      *-done) ;;
      durable-*) answer "$step" ",\"us\":$("$bin/bench_durable_write" "$work/src.bin" "$HOME/Downloads/Tovrin/$name/by-hand.bin")" ;;
      reads20-before) before_app="$(sample "$app")"; before_web="$(sample "$(web_process)")"; answer "$step" ;;
      reads20-after) after_app="$(sample "$app")"; after_web="$(sample "$(web_process)")"; answer "$step" ;;
      walk) fill_walk_tree "$name"; answer "$step" ;;
    esac
  done
  sleep 0.05
done
line="$(grep '"suite":"ipc"' "$report" || echo '{}')"
field() { sed -nE "s/.*\"$1\":\"?([0-9.e+ -]*[0-9])\"?.*/\1/p" <<<"$line"; }
if [[ -z "$(field walk_ms)" ]]; then
  echo "page bench: no figures from the page: $line" >&2
  exit 1
fi
row "folder_check round trip, mean of 1000" "$(field check_mean_ms)" "$(field echo_mean_ms)" ms \
  "ratio <= 1.2; reference: MessageChannel round trip"
row "folder_check, 1000 in flight (median of 5)" "$(field check_inflight_ms)" "$(field echo_inflight_ms)" ms \
  "<= 25 ms; reference: 1000 MessageChannel messages"
printf '%-46s %s ms\n' "  the five runs" "$(field check_inflight_all)"
row "folder_write 32 MiB, median of 5" "$(field write_32mib_ms)" "$(field durable_32mib_ms)" ms \
  "ratio <= 1.2; reference: durable write by hand"
row "folder_read 32 MiB, median of 5" "$(field read_32mib_ms)" "$(field copy_32mib_ms)" ms \
  "ratio <= 1.2; reference: page copy of 32 MiB"
row "folder_read 32 MiB, first call" "$(field read_first_ms)" "$(field copy_first_ms)" ms \
  "ratio <= 1.5; reference: page copy of 32 MiB"
row "20 reads of 32 MiB in a row: slowest" "$(field reads20_max_ms)" "$(field reads20_median_ms)" ms \
  "ratio <= 1.5; reference: their median"
printf '%-46s %s ms\n' "  the twenty reads" "$(field reads20)"
printf '%-46s slowest %.1f ms, median %.1f ms   (no target: the page alone, for the machine)\n' \
  "  the page's own 20 copies of 32 MiB" "$(field copies20_max_ms)" "$(field copies20_median_ms)"
printf '%-46s %s ms\n' "  the twenty copies" "$(field copies20)"
printf '%-46s before %s   after %s\n' "  window process" "$before_app" "$after_app"
printf '%-46s before %s   after %s\n' "  web process" "$before_web" "$after_web"
row "folder_walk of $(field walk_files) files (vs find)" "$(field walk_ms)" \
  "$(awk -v us="$(median "${finds[@]}")" 'BEGIN{print us / 1000}')" ms "ratio <= 1.0"
