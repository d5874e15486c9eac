#!/usr/bin/env bash
# As root, in the tests' own network and mount namespaces: "the outside" (a second namespace
# behind a veth pair, its server on 198.51.100.1:8080 serving the folder WORK/outside), the
# host's resolver on 127.0.0.53 (named in a resolv.conf bound over the system's) answering
# outside.test, and a tun device the test's user may open; their pids in WORK/network.pids.
# Usage: test_network.sh WORK USER
set -euo pipefail
work="$1" user="$2"
here="$(cd "$(dirname "$0")" && pwd)"
ip link set lo up
mount -t tmpfs tmpfs /run/netns 2>/dev/null || mkdir -p /run/netns
ip netns add outside
ip link add host0 type veth peer name out0 netns outside
ip addr add 192.0.2.1/24 dev host0
ip link set host0 up
ip -n outside addr add 192.0.2.2/24 dev out0
ip -n outside addr add 198.51.100.1/32 dev lo
ip -n outside link set out0 up
ip -n outside link set lo up
ip route add default via 192.0.2.2
mkdir -p "$work/outside"
chown "$user:" "$work/outside"
(cd "$work/outside" && exec ip netns exec outside runuser -u "$user" -- \
  python3 -m http.server 8080 --bind 198.51.100.1) >/dev/null 2>&1 &
echo $! > "$work/network.pids"
python3 "$here/resolver_standin.py" 127.0.0.53 outside.test 198.51.100.1 >/dev/null 2>&1 &
echo $! >> "$work/network.pids"
echo "nameserver 127.0.0.53" > "$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf
# The machine's /dev/net/tun is root's alone; a desktop's is everyone's.
mkdir -p "$work/dev"
mount -t tmpfs -o mode=755 tmpfs "$work/dev"
mknod -m 666 "$work/dev/tun" c 10 200
mount --bind "$work/dev/tun" /dev/net/tun
for _ in $(seq 50); do
  curl -s -o /dev/null http://198.51.100.1:8080/ && break
  sleep 0.1
done
