#!/usr/bin/env bash
# The Debian package. `contents`: builds it with scripts/package (incremental when
# build-deb is up to date), checks paths, modes, owners and the declared dependencies,
# and runs desktop-file-validate, appstreamcli and lintian (errors fail).
# `start`: extracts it into a temporary root and starts that app under Xvfb against the
# dev server until its bridge answers. Usage: check.sh contents|start DEVSERVER_BIN_DIR
set -uo pipefail
mode="$1"
bin="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
failures=0 passed=0
expect() { # name ok detail
  if [[ "$2" == 0 ]]; then passed=$((passed + 1)); echo "PASS $1"
  else failures=$((failures + 1)); echo "FAIL $1 -- $3"; fi
}
finish() { echo "$passed passed, $failures failed"; ((failures == 0)); }

if [[ "$mode" == contents ]]; then
  deb="$("$source_dir/scripts/package" | tail -1)" || { echo "FAIL scripts/package"; exit 1; }
  echo "package: $deb ($(du -k "$deb" | cut -f1) KiB)"
  work="$(mktemp -d /tmp/tovrin-deb-XXXXXX)"
  trap 'rm -rf "$work"' EXIT
  dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sed 's|^\(.\{10\}\) \([^ ]*\) \./|\1 \2 /|' >"$work/list"
  version="$(dpkg-deb -f "$deb" Version)"
  [[ "$(basename "$deb")" == "tovrin_${version}_amd64.deb" && "$(dpkg-deb -f "$deb" Architecture)" == amd64 ]]
  expect "file name tovrin_<version>_amd64.deb" $? "$(basename "$deb")"

  want=(
    "-rwxr-xr-x /usr/bin/tovrin"
    "-rw-r--r-- /usr/share/applications/ru.tovrin.app.desktop"
    "-rw-r--r-- /usr/share/metainfo/ru.tovrin.app.metainfo.xml"
    "-rw-r--r-- /usr/share/icons/hicolor/scalable/apps/ru.tovrin.app.svg"
    "-rw-r--r-- /usr/share/man/man1/tovrin.1.gz"
    "-rw-r--r-- /usr/share/doc/tovrin/copyright"
    "-rw-r--r-- /usr/share/doc/tovrin/changelog.gz"
    "-rw-r--r-- /etc/apt/sources.list.d/ru.tovrin.app.sources"
    "-rw-r--r-- /usr/share/keyrings/tovrin-archive-keyring.gpg"
    "-rw-r--r-- /etc/apparmor.d/tovrin"
  )
  for size in 16 24 32 48 64 128 256 512; do
    want+=("-rw-r--r-- /usr/share/icons/hicolor/${size}x${size}/apps/ru.tovrin.app.png")
  done
  for w in "${want[@]}"; do
    awk '{print $1, $3}' "$work/list" | grep -qxF -- "$w"
    expect "holds $w" $? "$(grep -F "${w#* }" "$work/list" || echo missing)"
  done
  ! grep -Eq 'tovrin-runner|tovrin-devserver' "$work/list"
  expect "no runner or dev server inside" $? "$(grep -E 'runner|devserver' "$work/list")"
  # A library the app loads at run time may only live in its own multiarch folder.
  multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
  stray="$(awk '{print $3}' "$work/list" | grep '^/usr/lib/' |
    grep -vxE "/usr/lib/(${multiarch}/(tovrin/)?)?|/usr/lib/${multiarch}/tovrin/.+")"
  [[ -z "$stray" ]]
  expect "libraries only under /usr/lib/${multiarch}/tovrin/" $? "$stray"
  ! awk '$2 != "root/root"' "$work/list" | grep -q .
  expect "every entry owned by root" $? "$(awk '$2 != "root/root"' "$work/list" | head -3)"
  ! grep -E '^d' "$work/list" | grep -vq '^drwxr-xr-x'
  expect "directories 0755" $? "$(grep -E '^d' "$work/list" | grep -v '^drwxr-xr-x' | head -3)"

  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$work/conffiles" 2>/dev/null
  [[ "$(cat "$work/conffiles")" == $'/etc/apt/sources.list.d/ru.tovrin.app.sources\n/etc/apparmor.d/tovrin' ]]
  expect "the apt source and the AppArmor profile are the conffiles" $? "$(cat "$work/conffiles")"

  depends="$(dpkg-deb -f "$deb" Depends)"
  echo "Depends: $depends"
  missing=()
  for lib in libc6 libgtk-3-0 'libwebkit2gtk-4\.1-0' 'libsoup-3\.0-0' libcurl4 libarchive13 libsodium libre2 zlib1g libglib2\.0-0 libseccomp2; do
    grep -Eq "(^|, )$lib[^,]* \(>= " <<<"$depends" || missing+=("$lib")
  done
  ((${#missing[@]} == 0))
  expect "versioned dependencies from dpkg-shlibdeps" $? "missing ${missing[*]:-}"
  grep -Eq '(^|, )bubblewrap(,|$| )' <<<"$depends"
  expect "bubblewrap, which confines the runners" $? "$depends"
  grep -Eq "(^|, )glib-networking(,|$)" <<<"$depends" &&
    grep -Eq "(^|, )libproxy1-plugin-webkit(,|$)" <<<"$(dpkg-deb -f "$deb" Recommends)"
  expect "the proxy resolver a dependency, its PAC evaluator recommended" $? \
    "Recommends: $(dpkg-deb -f "$deb" Recommends)"

  dpkg-deb -x "$deb" "$work/root"
  desktop-file-validate "$work/root/usr/share/applications/ru.tovrin.app.desktop"
  expect "desktop-file-validate" $? ""
  appstreamcli validate --no-net "$work/root/usr/share/metainfo/ru.tovrin.app.metainfo.xml"
  expect "appstreamcli validate --no-net" $? ""
  host="$(sed -n 's/^TOVRIN_SERVICE_HOST:STRING=//p' "$source_dir/build-deb/CMakeCache.txt")"
  printf 'Types: deb\nURIs: https://%s/apt/\nSuites: ./\nSigned-By: %s\n' "$host" \
    /usr/share/keyrings/tovrin-archive-keyring.gpg >"$work/sources.want"
  diff <(grep -v '^#' "$work/root/etc/apt/sources.list.d/ru.tovrin.app.sources") "$work/sources.want"
  expect "the apt source names the service origin's flat repository and the keyring" $? ""
  gpg --homedir "$work" --batch --show-keys "$work/root/usr/share/keyrings/tovrin-archive-keyring.gpg" |
    grep -q '^pub' && ! grep -q -- '-----BEGIN' "$work/root/usr/share/keyrings/tovrin-archive-keyring.gpg"
  expect "the keyring is a binary OpenPGP public key" $? ""
  lintian --fail-on error --tag-display-limit 0 --display-info "$deb" | tee "$work/lintian"
  expect "lintian reports no error" "${PIPESTATUS[0]}" "$(grep '^E:' "$work/lintian" | head -5)"
  finish
  exit
fi

# start
if [[ -z "${PACKAGE_INNER:-}" ]]; then
  exec env PACKAGE_INNER=1 "$(dirname "$0")/../with_display.sh" "$0" "$@"
fi
deb="$(ls "$source_dir"/build-deb/tovrin_*_amd64.deb | tail -1)"
. "$(dirname "$0")/../e2e/scratch.sh"
scratch deb-start
dpkg-deb -x "$deb" "$work/root" || exit 1
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" TOVRIN_DEV=1 NO_AT_BRIDGE=1 GTK_A11Y=none GSETTINGS_BACKEND=memory
# Apps started one after another, or side by side, must not hand over to each other:
# without a session bus each runs alone.
export DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
report="$work/report.jsonl"
"$bin/tovrin-devserver" --port 3100 --static "$here" --report "$report" >"$work/devserver.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null http://localhost:3100/ && break; sleep 0.1; done

"$work/root/usr/bin/tovrin" --version | grep -qx "Tovrin $(dpkg-deb -f "$deb" Version)"
expect "packaged --version" $? ""
G_MESSAGES_DEBUG=Tovrin TOVRIN_DEV_URL="http://localhost:3100/e2e/ready.html" \
  "$work/root/usr/bin/tovrin" >"$work/app.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do grep -q '"suite":"package"' "$report" 2>/dev/null && break; sleep 0.1; done
grep -q '"ok":true' "$report" 2>/dev/null
expect "bridge ready in the packaged app" $? "$(cat "$report" 2>/dev/null || echo 'no report')"
! grep -q "update check off" "$work/app.log"
expect "the packaged app keeps the update check" $? ""
((failures == 0)) || { echo "--- app log"; cat "$work/app.log"; }
finish
