#!/usr/bin/env bash
# The app's own requests (update check, runner, tool bundle, package) through the desktop's
# proxy settings, with real parts in a private network and mount namespace with no route:
# the service origin over https with a test CA in place of the system's trust store and
# tovrin.ru in /etc/hosts, tinyproxy (its log read), microsocks, a PAC file served on
# loopback and evaluated by GLib's PAC runner on a private session bus, GNOME's proxy
# settings through GSettings' keyfile backend. Usage: run.sh PROBE
set -euo pipefail
probe="$(realpath "$1")"
. "$(dirname "$0")/namespace.sh"
enter_namespace "$0" "$@"
scratch proxy
serve_origin
failures=0
check() { # NAME CONDITION...
  local name=$1
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}

# Proxies: plain, another for the variables, one that wants credentials; SOCKS5.
tinyproxy_at 8888 plain.log
tinyproxy_at 8889 variables.log
tinyproxy_at 8890 auth.log 'BasicAuth tovrin s3cr.t-x'
microsocks -i 127.0.0.1 -p 1080 >socks.log 2>&1 &
pids+=($!)
# A session bus that is this script's child, so that the end of the run ends it (scratch.sh).
dbus-daemon --session --nofork --print-address=3 3>"$work/bus-address" &
pids+=($!)
for _ in $(seq 50); do [[ -s "$work/bus-address" ]] && break; sleep 0.1; done
DBUS_SESSION_BUS_ADDRESS="$(head -1 "$work/bus-address")"
export DBUS_SESSION_BUS_ADDRESS
sleep 1

lines() { grep -c "$2" "$work/$1" 2>/dev/null || true; }

# The probe's answer starts with EXPECTED, and its request shows in LOG alone ("-": none).
run_case() { # NAME LOG EXPECTED PROBE-ARGS...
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

# Each row of settings: GNOME's keys, or the variables alone.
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
