#!/usr/bin/env bash
# Through the page, each figure beside a reference measured in the same run:
# folder_check round trip and 1000 calls in flight against a MessageChannel round trip;
# folder_write and folder_read of 32 MiB against the page copying 32 MiB; folder_walk of
# 100,000 files against find; start-up to the bridge being ready against a bare WebKitGTK
# window loading the same kind of page. Usage: page_bench.sh BIN_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
pages="$(cd "$(dirname "$0")/pages" && pwd)"
if [[ -z "${BENCH_INNER:-}" ]]; then
  exec env BENCH_INNER=1 xvfb-run -a -s "-screen 0 1400x950x24" "$0" "$@"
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
report="$work/report.jsonl"
"$bin/tovrin-devserver" --port 3100 --static "$work/static" --report "$report" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null http://localhost:3100/ && break; sleep 0.1; done

now_ms() { date +%s%3N; }
ready_after() { # command... ; prints ms from start to the page's ready report
  : >"$report"
  local t0 pid
  t0=$(now_ms)
  "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 600); do grep -q '"suite":"ready"' "$report" && break; sleep 0.01; done
  local at
  at=$(sed -nE 's/.*"suite":"ready","at":([0-9]+).*/\1/p' "$report" | head -1)
  echo $((at - t0))
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }
row() { # label ours reference unit target
  printf '%-46s tovrin %9.3f %s   reference %9.3f %s   ratio %s   (target %s)\n' \
    "$1" "$2" "$4" "$3" "$4" "$(ratio "$2" "$3")" "$5"
}

ours=(); ref=()
for _ in 1 2 3 4 5 6 7; do
  ours+=("$(TOVRIN_DEV=1 TOVRIN_DEV_URL=http://localhost:3100/e2e/bare.html ready_after "$bin/tovrin")")
  ref+=("$(ready_after "$bin/bench_bare_webview" http://localhost:3100/e2e/bare.html)")
done
row "start-up to bridge ready (vs bare view)" "$(median "${ours[@]}")" "$(median "${ref[@]}")" ms "ratio <= 1.1"

: >"$report"
TOVRIN_DEV=1 TOVRIN_DEV_URL=http://localhost:3100/e2e/ipc.html "$bin/tovrin" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1200); do grep -q '"suite":"walk-ready"' "$report" && break; sleep 0.1; done
name="$(sed -nE 's/.*"suite":"walk-ready","name":"([^"]*)".*/\1/p' "$report")"
tree="$HOME/Downloads/Tovrin/$name"
if [[ -z "$name" || ! -d "$tree" ]]; then
  echo "page bench: the page never asked for its walk folder" >&2
  exit 1
fi
# 1000 folders of 100 files each.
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
echo '{"suite":"walk-go"}' >>"$report"
for _ in $(seq 1200); do grep -q '"suite":"ipc"' "$report" && break; sleep 0.1; done
line="$(grep '"suite":"ipc"' "$report" || echo '{}')"
field() { sed -nE "s/.*\"$1\":([0-9.e+-]+).*/\1/p" <<<"$line"; }
if [[ -z "$(field walk_ms)" ]]; then
  echo "page bench: no figures from the page: $line" >&2
  exit 1
fi
row "folder_check round trip, mean of 1000" "$(field check_mean_ms)" "$(field echo_mean_ms)" ms \
  "<= 0.3 ms; reference: MessageChannel round trip"
row "folder_check, 1000 in flight" "$(field check_inflight_ms)" "$(field echo_inflight_ms)" ms \
  "<= 150 ms; reference: 1000 MessageChannel messages"
row "folder_write 32 MiB (vs page copy of 32 MiB)" "$(field write_32mib_ms)" "$(field copy_32mib_ms)" ms \
  "ratio <= 2, goal 1.5"
row "folder_read 32 MiB (vs page copy of 32 MiB)" "$(field read_32mib_ms)" "$(field copy_32mib_ms)" ms \
  "ratio <= 2, goal 1.5"
# The file system alone, for telling transport time from disk time: folder_write syncs.
bench_dir="$HOME/Downloads/Tovrin/bench"
dd if=/dev/urandom of="$work/src.bin" bs=1M count=32 status=none
syncs=(); cats=()
for _ in 1 2 3 4 5 6 7; do
  t0=$(date +%s%N)
  dd if="$work/src.bin" of="$bench_dir/dd.bin" bs=1M conv=fsync status=none
  syncs+=("$((($(date +%s%N) - t0) / 1000))")
  t0=$(date +%s%N)
  cat "$bench_dir/dd.bin" >/dev/null
  cats+=("$((($(date +%s%N) - t0) / 1000))")
done
us_to_ms() { awk -v us="$1" 'BEGIN{printf "%.1f", us / 1000}'; }
printf '%-46s write+fsync %s ms   read %s ms (no target)\n' "file system alone, 32 MiB (dd, cat)" \
  "$(us_to_ms "$(median "${syncs[@]}")")" "$(us_to_ms "$(median "${cats[@]}")")"
row "folder_walk of $(field walk_files) files (vs find)" "$(field walk_ms)" \
  "$(awk -v us="$(median "${finds[@]}")" 'BEGIN{print us / 1000}')" ms "ratio <= 1.2"
