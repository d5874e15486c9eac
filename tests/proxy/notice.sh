#!/usr/bin/env bash
# The page behind a failing proxy, read through AT-SPI on a private session bus: a proxy
# that refuses the tunnel (502), one that wants credentials the settings lack (407), and
# one nobody answers at each show a notice that names the proxy, with one warning for the
# outage; with the credentials in the settings the page comes. In development mode with
# the variables set the page goes to loopback straight. Usage: notice.sh BIN_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/namespace.sh"
enter_namespace "$0" "$@"
private_session 1280x900 "$0" "$@"
scratch proxy-notice
serve_origin
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" G_MESSAGES_DEBUG=Tovrin
unset NO_AT_BRIDGE GTK_A11Y
mkdir -p "$XDG_DATA_HOME"
runs=0
failures=0
expect() { # NAME COMMAND...
  local name=$1
  shift
  if "$@"; then echo "PASS $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}
atspi() { /usr/bin/python3 "$here/../e2e/atspi.py" tovrin "$@"; }
on_exit() {
  [[ $1 -eq 0 ]] && return
  local f
  for f in "$work"/app-*.log; do
    echo "--- $f"
    grep -v "portal\|pw.conf\|PipeWire\|^$" "$f" | tail -20
  done
}

# A proxy that answers every CONNECT with 502.
cat >refusing.py <<'PY'
import socketserver
class Refuse(socketserver.StreamRequestHandler):
    def handle(self):
        while self.rfile.readline() not in (b"\r\n", b""):
            pass
        self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
socketserver.ThreadingTCPServer.allow_reuse_address = True
socketserver.ThreadingTCPServer(("127.0.0.1", 8502), Refuse).serve_forever()
PY
/usr/bin/python3 refusing.py &
pids+=($!)
tinyproxy_at 8407 auth.log 'BasicAuth tovrin s3cr.t-x'
tinyproxy_at 8888 plain.log
sleep 1

app=
start_app() {
  runs=$((runs + 1))
  log="$work/app-$runs.log"
  "$bin/tovrin" >"$log" 2>&1 &
  app=$!
  pids+=("$app")
}
stop_app() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}
warnings() { grep -c "failed to load\|asks for credentials" "$log" || true; }

# A notice, and one warning while the retries fail again.
notice_case() { # NAME TEXT PORT [MORE SETTINGS]
  local name=$1 text=$2 port=$3
  shift 3
  gnome mode=manual https/host=127.0.0.1 "https/port=$port" "$@"
  start_app
  expect "$name: the notice says so" atspi read "$text" 30
  sleep $((2 * 5 + 2))
  expect "$name: one warning for the outage ($(warnings))" test "$(warnings)" = 1
  stop_app
}
notice_case "502" "Прокси-сервер не пропускает соединение с Tovrin. (HTTP 502 Bad Gateway)" 8502
notice_case "407" \
  "Прокси-сервер не пропускает соединение с Tovrin. (HTTP 407 Proxy Authentication Required)" 8407
notice_case "unreachable" "Не удалось подключиться к прокси-серверу." 9

gnome mode=manual https/host=127.0.0.1 https/port=8407 http/host=127.0.0.1 http/port=8407 \
  http/use-authentication=true http/authentication-user=tovrin \
  http/authentication-password=s3cr.t-x
start_app
expect "credentials in the settings: the page comes" atspi read "Сервис Tovrin на связи" 30
expect "credentials in the settings: through the proxy" grep -q "CONNECT tovrin.ru:443" auth.log
expect "credentials in the settings: not in the log" bash -c "! grep -q s3cr '$log'"
stop_app

gnome mode=none
unset XDG_CURRENT_DESKTOP
export TOVRIN_DEV=1 http_proxy=http://127.0.0.1:8888 https_proxy=http://127.0.0.1:8888
start_app
expect "development mode: the page comes from loopback" atspi read "Сервис Tovrin на связи" 30
expect "development mode: nothing for loopback through the proxy" \
  test "$(grep -c "Request.*\(localhost\|127.0.0.1\)" plain.log || true)" = 0
stop_app

echo "$failures failed"
((failures == 0))
