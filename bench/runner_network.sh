#!/usr/bin/env bash
# Runs bench_runner_network as a normal user in a network of its own with a test host (the
# confinement tests' setup), as root. Usage: runner_network.sh BENCH_BINARY
set -euo pipefail
bin="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
[ "$(id -u)" = 0 ] || { echo "bench_runner_network: needs root, skipped"; exit 0; }
user=tovrin-confined
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /bin/bash "$user"
work="$(mktemp -d /tmp/tovrin-netbench-XXXXXX)"
chmod 755 "$work"
cp "$bin" "$work/bench"
chown "$user:" "$work"
unshare -n -m --propagation private bash -c 'bash "$0/../tests/confinement/test_network.sh" "$1" "$2" &&
  head -c 104857600 /dev/zero > "$1/outside/big" && chown "$2:" "$1/outside/big" &&
  { runuser -u "$2" -- env -i PATH=/usr/bin:/bin HOME="$1" "$1/bench"; status=$?;
    kill $(cat "$1/network.pids"); exit $status; }' "$here" "$work" "$user"
rm -rf "$work"
