#!/usr/bin/env bash
# The app's own requests (update check, runner, tool bundle, package) through the desktop's
# proxy settings, with real parts in a private network and mount namespace with no route:
# the service origin over https with a test CA in place of the system's trust store and
# tovrin.ru in /etc/hosts, tinyproxy (its log read), microsocks, a PAC file served on
# loopback and evaluated by GLib's PAC runner on a private session bus, GNOME's proxy
# settings through GSettings' keyfile backend. Usage: run.sh PROBE
set -euo pipefail
probe="$(realpath "$1")"
if [[ -z "${TOVRIN_PROXY_NAMESPACE:-}" ]]; then
  if ! unshare -n -m true 2>/dev/null; then
    echo "proxy test: needs root for its namespaces, skipped"
    exit 77
  fi
  exec env TOVRIN_PROXY_NAMESPACE=1 unshare -n -m --propagation private "$0" "$@"
fi
here="$(cd "$(dirname "$0")" && pwd)"
ip link set lo up
work="$(mktemp -d /tmp/tovrin-proxy-XXXXXX)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
failures=0
check() { # NAME CONDITION...
  local name=$1
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}

# The origin's name and trust, for this namespace only.
printf '127.0.0.1 localhost tovrin.ru\n::1 localhost\n' >hosts
mount --bind hosts /etc/hosts
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Tovrin test CA" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout site.key -out site.csr -subj "/CN=tovrin.ru" 2>/dev/null
printf 'subjectAltName=DNS:tovrin.ru\n' >site.ext
openssl x509 -req -in site.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out site.pem -days 2 \
  -extfile site.ext 2>/dev/null
mount --bind ca.pem /etc/ssl/certs/ca-certificates.crt

# What the origin serves: a runner, a tool bundle, a release manifest, a package.
mkdir -p site/cli/1.0.0 site/dl/tools
/usr/bin/python3 - site <<'PY'
import gzip, hashlib, io, json, os, sys, tarfile
site = sys.argv[1]
runner = b"#!/bin/sh\necho runner\n"
open(f"{site}/cli/latest", "w").write("1.0.0\n")
open(f"{site}/cli/1.0.0/tovrin.gz", "wb").write(gzip.compress(runner))
json.dump({"platforms": {"linux-x64": {"file": "tovrin.gz", "sha256": hashlib.sha256(runner).hexdigest()}}},
          open(f"{site}/cli/1.0.0/manifest.json", "w"))
bundle = io.BytesIO()
with tarfile.open(fileobj=bundle, mode="w:gz") as tar:
    info = tarfile.TarInfo("bin/ffmpeg"); data = b"#!/bin/sh\n"; info.size = len(data); info.mode = 0o755
    tar.addfile(info, io.BytesIO(data))
open(f"{site}/dl/tools/ffmpeg.tar.gz", "wb").write(bundle.getvalue())
json.dump({"ffmpeg-linux-x64": {"file": "ffmpeg.tar.gz", "sha256": hashlib.sha256(bundle.getvalue()).hexdigest()}},
          open(f"{site}/dl/tools/manifest.json", "w"))
json.dump({"version": "1.0.0", "platforms": {}}, open(f"{site}/dl/latest.json", "w"))
open(f"{site}/dl/tovrin.deb", "wb").write(os.urandom(4096))
PY
cat >site/proxy.pac <<'PAC'
function FindProxyForURL(url, host) {
  if (host == "tovrin.ru") return "PROXY 127.0.0.1:9; PROXY 127.0.0.1:8888";
  return "DIRECT";
}
PAC
mkfifo origin.ready
/usr/bin/python3 "$here/origin.py" site site.pem site.key 8899 >origin.ready &
pids+=($!)
read -r -t 20 _ <origin.ready

# Proxies: plain, another for the variables, one that wants credentials; SOCKS5.
tinyproxy_at() { # PORT LOG [EXTRA]
  printf 'Port %s\nListen 127.0.0.1\nLogFile "%s"\nLogLevel Info\nMaxClients 20\n%s\n' \
    "$1" "$work/$2" "${3:-}" >"$2.conf"
  : >"$2"
  tinyproxy -d -c "$2.conf" 2>/dev/null &
  pids+=($!)
}
tinyproxy_at 8888 plain.log
tinyproxy_at 8889 variables.log
tinyproxy_at 8890 auth.log 'BasicAuth tovrin s3cr.t-x'
microsocks -i 127.0.0.1 -p 1080 >socks.log 2>&1 &
pids+=($!)
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
sleep 1

# Each row of settings: GNOME's keys, or the variables alone.
export XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=keyfile HOME="$work/home"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY TOVRIN_DEV TOVRIN_BRIDGE_BIN
mkdir -p "$HOME"
gnome() { # KEY=VALUE... under org.gnome.system.proxy
  rm -rf "$XDG_CONFIG_HOME"
  export XDG_CURRENT_DESKTOP=GNOME
  local kv schema key
  for kv in "$@"; do
    key=${kv%%=*}
    schema=org.gnome.system.proxy
    [[ $key == */* ]] && schema=$schema.${key%%/*} && key=${key#*/}
    gsettings set "$schema" "$key" "${kv#*=}"
  done
}
lines() { grep -c "$2" "$work/$1" 2>/dev/null || true; }

# PROXYLOG PATTERN: the probe's request shows in that log; "-" for none in any log.
run_case() { # NAME LOG EXPECTED-OUTPUT PROBE-ARGS...
  local name=$1 log=$2 want=$3
  shift 3
  local before=() after=() f out
  for f in plain.log variables.log auth.log socks.log; do before+=("$(lines "$f" 'tovrin.ru:443')"); done
  export XDG_DATA_HOME="$work/data-$RANDOM$RANDOM"
  out="$(timeout 120 "$probe" "$@" 2>"$work/probe.err" || true)"
  for f in plain.log variables.log auth.log socks.log; do after+=("$(lines "$f" 'tovrin.ru:443')"); done
  local grew=()
  local i=0
  for f in plain.log variables.log auth.log socks.log; do
    ((after[i] > before[i])) && grew+=("$f")
    i=$((i + 1))
  done
  local route="${grew[*]:--}"
  if [[ "$out" == "$want"* && "$route" == "$log" ]]; then
    echo "ok   $name"
  else
    echo "FAIL $name: said '$out', went through '$route', wanted '$want' through '$log'"
    sed 's/^/     /' "$work/probe.err" | tail -5
    failures=$((failures + 1))
  fi
}

every_request() { # ROW LOG
  run_case "$1: update check" "$2" "informed: У вас последняя версия Tovrin (1.0.0)." update 1.0.0
  run_case "$1: runner download" "$2" "runner: " runner
  run_case "$1: tool download" "$2" "tool: " tool ffmpeg
  run_case "$1: package download" "$2" "failed: " package https://tovrin.ru/dl/tovrin.deb
}

gnome mode=manual http/host=127.0.0.1 http/port=8888 https/host=127.0.0.1 https/port=8888
every_request "manual http" plain.log
run_case "manual http: https to http refused" plain.log \
  "failed: сеть: перенаправление на http запрещено" fetch https://tovrin.ru/downgrade

gnome mode=manual socks/host=127.0.0.1 socks/port=1080
every_request "manual socks" socks.log

gnome mode=auto autoconfig-url=http://127.0.0.1/proxy.pac
every_request "PAC, its first proxy down" plain.log

gnome mode=none
unset XDG_CURRENT_DESKTOP
export https_proxy=http://127.0.0.1:8889
every_request "variables only" variables.log
unset https_proxy

gnome mode=none
every_request "none" -

gnome mode=manual http/host=127.0.0.1 http/port=8890 http/use-authentication=true \
  http/authentication-user=tovrin http/authentication-password=s3cr.t-x \
  https/host=127.0.0.1 https/port=8890
every_request "authenticated proxy" auth.log
out="$(G_MESSAGES_DEBUG=Tovrin XDG_DATA_HOME="$work/data-logged" "$probe" runner 2>&1)"
check "authenticated proxy: the credentials stay out of the log" \
  bash -c '[[ "$1" == *"runner: "* && "$1" == *"via http://127.0.0.1:8890"* && "$1" != *s3cr* ]]' - "$out"

# A proxy that takes the connection and never answers: the check ends at the connect limit.
gnome mode=manual https/host=127.0.0.1 https/port=8899
start=$(date +%s)
out="$(timeout 120 "$probe" update 1.0.0 2>/dev/null || true)"
took=$(($(date +%s) - start))
check "black-hole proxy: the check says it failed ($out)" \
  test "${out#warned: Не получилось проверить обновления: сеть: }" != "$out"
check "black-hole proxy: it ended within the limits (${took} s)" test "$took" -lt 45

# Development mode: loopback goes straight, whatever the variables say.
gnome mode=none
unset XDG_CURRENT_DESKTOP
export TOVRIN_DEV=1 http_proxy=http://127.0.0.1:8888 https_proxy=http://127.0.0.1:8888
before=$(lines plain.log 'Request')
export XDG_DATA_HOME="$work/data-dev"
out="$("$probe" runner 2>/dev/null)"
check "development mode: runner from loopback ($out)" test "${out#runner: }" != "$out"
out="$("$probe" tool ffmpeg 2>/dev/null)"
check "development mode: tool from loopback ($out)" test "${out#tool: }" != "$out"
check "development mode: nothing through the proxy" test "$(lines plain.log 'Request')" = "$before"
unset TOVRIN_DEV http_proxy https_proxy

echo "$failures failed"
((failures == 0))
