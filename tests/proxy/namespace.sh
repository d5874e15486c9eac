# Sourced by the proxy tests: the service origin tovrin.ru over https, in private network
# and mount namespaces with no route, and the proxies and settings the tests choose.
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/scratch.sh"
namespace_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Runs the calling script again in namespaces of its own (root; skipped otherwise), with
# X's socket folder its own too: the page's sandboxed process finds the display by its
# file, which an X server of another namespace may hold under the same number.
# Usage: enter_namespace "$0" "$@"
enter_namespace() {
  [[ -n "${TOVRIN_PROXY_NAMESPACE:-}" ]] && return
  if ! unshare -n -m true 2>/dev/null; then
    echo "proxy test: needs root for its namespaces, skipped"
    exit 77
  fi
  exec env TOVRIN_PROXY_NAMESPACE=1 unshare -n -m --propagation private \
    bash -c 'ip link set lo up && mkdir -p /tmp/.X11-unix &&
      mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$@"' - "$@"
}

# In $work (see scratch): tovrin.ru in /etc/hosts and a test CA as the system's trust store,
# for this namespace only; the origin serving the page, a runner, a tool bundle, a release
# manifest, a package and a PAC file on 443 (https), 80 and 3100 (http), and a black hole
# on 8899; GSettings in a keyfile of $work and no proxy variables.
serve_origin() {
  cd "$work"
  printf '127.0.0.1 localhost tovrin.ru\n::1 localhost\n' >hosts
  mount --bind hosts /etc/hosts
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=Tovrin test CA" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout site.key -out site.csr -subj "/CN=tovrin.ru" \
    2>/dev/null
  printf 'subjectAltName=DNS:tovrin.ru\n' >site.ext
  openssl x509 -req -in site.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out site.pem \
    -days 2 -extfile site.ext 2>/dev/null
  mount --bind ca.pem /etc/ssl/certs/ca-certificates.crt

  mkdir -p site/cli/1.0.0 site/dl/tools
  /usr/bin/python3 - site <<'PY'
import gzip, hashlib, io, json, os, sys, tarfile
site = sys.argv[1]
runner = b"#!/bin/sh\necho runner\n"
open(f"{site}/cli/latest", "w").write("1.0.0\n")
open(f"{site}/cli/1.0.0/tovrin.gz", "wb").write(gzip.compress(runner))
json.dump({"platforms": {"linux-x64": {"file": "tovrin.gz",
                                       "sha256": hashlib.sha256(runner).hexdigest()}}},
          open(f"{site}/cli/1.0.0/manifest.json", "w"))
bundle = io.BytesIO()
with tarfile.open(fileobj=bundle, mode="w:gz") as tar:
    info = tarfile.TarInfo("bin/ffmpeg")
    data = b"#!/bin/sh\n"
    info.size, info.mode = len(data), 0o755
    tar.addfile(info, io.BytesIO(data))
open(f"{site}/dl/tools/ffmpeg.tar.gz", "wb").write(bundle.getvalue())
json.dump({"ffmpeg-linux-x64": {"file": "ffmpeg.tar.gz",
                                "sha256": hashlib.sha256(bundle.getvalue()).hexdigest()}},
          open(f"{site}/dl/tools/manifest.json", "w"))
json.dump({"version": "1.0.0", "platforms": {}}, open(f"{site}/dl/latest.json", "w"))
open(f"{site}/dl/tovrin.deb", "wb").write(os.urandom(4096))
open(f"{site}/index.html", "w").write(
    '<!doctype html><meta charset="utf-8"><title>Tovrin</title><p>Сервис Tovrin на связи</p>')
PY
  cat >site/proxy.pac <<'PAC'
function FindProxyForURL(url, host) {
  if (host == "tovrin.ru") return "PROXY 127.0.0.1:9; PROXY 127.0.0.1:8888";
  return "DIRECT";
}
PAC
  mkfifo origin.ready
  /usr/bin/python3 "$namespace_dir/origin.py" site site.pem site.key 8899 >origin.ready &
  pids+=($!)
  read -r -t 20 _ <origin.ready

  export XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=keyfile HOME="$work/home"
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
  unset TOVRIN_DEV TOVRIN_DEV_URL TOVRIN_BRIDGE_BIN XDG_CURRENT_DESKTOP
  mkdir -p "$HOME"
}

# tinyproxy on PORT logging to $work/LOG, with more lines of its configuration.
tinyproxy_at() { # PORT LOG [EXTRA]
  printf 'Port %s\nListen 127.0.0.1\nLogFile "%s"\nLogLevel Info\nMaxClients 20\n%s\n' \
    "$1" "$work/$2" "${3:-}" >"$2.conf"
  : >"$2"
  tinyproxy -d -c "$2.conf" 2>/dev/null &
  pids+=($!)
}

# GNOME's proxy settings, only these: KEY=VALUE under org.gnome.system.proxy, SUB/KEY=VALUE
# under its SUB schema.
gnome() {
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
