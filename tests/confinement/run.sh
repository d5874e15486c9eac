#!/usr/bin/env bash
# The confined runner as a normal user's desktop session would start it, at each level this
# machine offers or a simulation stands in for. Usage: run.sh TEST_BINARY RUNNER
# Needs root (to make the user and a private network namespace); skips (77) with the reason
# where that or user namespaces are missing.
set -euo pipefail
test_bin="$(realpath "$1")"
runner="$(realpath "$2")"
here="$(cd "$(dirname "$0")" && pwd)"
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root to make a normal user and a network namespace"
unshare -n true 2>/dev/null || skip "no network namespaces here"
user=tovrin-confined
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /bin/bash "$user" \
  || skip "useradd failed"
work="$(mktemp -d /tmp/tovrin-confined-XXXXXX)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/home"
cp "$test_bin" "$work/confinement_test"
chown -R "$user:" "$work"
runuser -u "$user" -- bwrap --dev-bind / / true 2>/dev/null \
  || skip "user namespaces are refused to a normal user here"
# A clean session's environment, the sanitizers' options of the run and a test filter.
# The user reaches this folder and the runner where the checkout is closed to it (run_as.sh).
keep=()
for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS GTEST_FILTER; do [ -n "${!v:-}" ] && keep+=("$v=${!v}"); done
# A folder of X sockets of its own with the network: an X server in another network would
# replace the socket files of the same display number that other tests' windows use. And
# one for the compiled keymap, named by that number (see with_display.sh).
exec unshare -n -m --propagation private bash -c 'bash "$0/test_network.sh" "$1" "$2" &&
  mkdir -p -m 1777 /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix &&
  mkdir -p /var/lib/xkb && mount -t tmpfs -o mode=1777 tmpfs /var/lib/xkb &&
  w="$1" && shift 2 && { "$@"; status=$?; kill $(cat "$w/network.pids"); exit $status; }' \
  "$here" "$work" "$user" "$here/../run_as.sh" "$user" "$here" "$runner" -- env -i \
  PATH=/usr/bin:/bin HOME="$work/home" "${keep[@]}" bash "$here/session.sh" "$work"
