#!/usr/bin/env bash
# Through the page: folder_check round trips (median, p99), 2000 in flight, 32 MiB
# folder_read against fetching 32 MiB from the dev server, and start-up to the bridge
# being ready against a bare WebKitGTK window loading the same kind of page.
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
mkdir -p "$HOME/Downloads" "$work/static"
cp "$pages"/*.html "$work/static/"
head -c $((32 << 20)) /dev/urandom >"$work/static/blob.bin"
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
ours=(); ref=()
for _ in 1 2 3 4 5; do
  ours+=("$(TOVRIN_DEV=1 TOVRIN_DEV_URL=http://localhost:3100/e2e/bare.html ready_after "$bin/tovrin")")
  ref+=("$(ready_after "$bin/bench_bare_webview" http://localhost:3100/e2e/bare.html)")
done
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
o=$(median "${ours[@]}"); r=$(median "${ref[@]}")
printf '%-44s tovrin %10s ms   reference %10s ms   ratio %s\n' "start-up to bridge ready (vs bare view)" "$o" "$r" \
  "$(awk -v a="$o" -v b="$r" 'BEGIN{printf "%.2f", a/b}')"

: >"$report"
TOVRIN_DEV=1 TOVRIN_DEV_URL=http://localhost:3100/e2e/ipc.html "$bin/tovrin" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1200); do grep -q '"suite":"ipc"' "$report" && break; sleep 0.1; done
line="$(grep '"suite":"ipc"' "$report" || echo '{}')"
field() { sed -nE "s/.*\"$1\":([0-9.]+).*/\1/p" <<<"$line"; }
printf '%-44s mean %.3f ms   median %.3f ms   p99 %.3f ms (page timer: 1 ms steps)\n' \
  "folder_check round trip through the page" "$(field mean_ms)" "$(field median_ms)" "$(field p99_ms)"
printf '%-44s %.1f ms in all\n' "folder_check, 2000 in flight" "$(field inflight_2000_ms)"
printf '%-44s %.1f ms\n' "folder_write 32 MiB through the page" "$(field write_32mib_ms)"
rd=$(field read_32mib_ms); fe=$(field fetch_32mib_ms)
printf '%-44s tovrin %10.1f ms   reference %10.1f ms   ratio %s\n' "folder_read 32 MiB (vs fetch from dev server)" "$rd" "$fe" \
  "$(awk -v a="$rd" -v b="$fe" 'BEGIN{printf "%.2f", a/b}')"
