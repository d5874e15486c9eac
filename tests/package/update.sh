#!/usr/bin/env bash
# The packaged app updating itself. build-deb makes 9.0.0 and 9.0.1 with a throw-away
# minisign key and a manifest on loopback; 9.0.0 is installed with dpkg; the app is
# driven through AT-SPI; its .deb goes to a real packagekitd, with polkitd, on a system
# bus of the test's own. Cases: the restart bar after dpkg upgrades the running app, then
# from the prompt: authorisation refused (a user without a polkit agent), a bad signature,
# success. Runs as root in private mount and network namespaces; purges the package and
# puts build-deb back at its default version whatever way it ends. Usage: update.sh
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
self="$here/$(basename "$0")"
source_dir="$(cd "$here/../.." && pwd)"
endpoint=http://127.0.0.1:3100/dl/latest.json
old=9.0.0 new=9.0.1

skip() { echo "SKIP: $1"; exit 77; }
# dpkg as apt runs it: once another apt or dpkg on the machine has let go of its lock.
dpkg_waiting() { "$here/dpkg_waiting.py" 600 "$@"; }

# The app under Xvfb on a session bus of its own, as one case needs it. Usage: update.sh
# drive CASE WORK (run by the outer part below, as root or as the user of the case).
if [[ "${1:-}" == drive ]]; then
  case_name=$2 work=$3
  failures=0
  expect() { # name command...
    local name=$1; shift
    if "$@"; then echo "PASS $case_name: $name"; else echo "FAIL $case_name: $name"; failures=$((failures + 1)); fi
  }
  atspi() { /usr/bin/python3 "$source_dir/tests/e2e/atspi.py" tovrin "$@"; }
  installed() { [[ "$(dpkg-query -W -f='${Version}' tovrin 2>/dev/null)" == "$1" ]]; }
  exe_is() { [[ "$(readlink "/proc/$app/exe" 2>/dev/null)" == "$1" ]]; }
  within() { # seconds command...
    local limit=$1; shift
    for _ in $(seq $((limit * 5))); do "$@" && return 0; sleep 0.2; done
    return 1
  }
  downloads_empty() { [[ -z "$(ls -A "$XDG_DATA_HOME/ru.tovrin.app/bin" 2>/dev/null)" ]]; }
  unset NO_AT_BRIDGE GTK_A11Y
  export HOME="$work/$case_name" XDG_DATA_HOME="$work/$case_name/data"
  export XDG_CONFIG_HOME="$work/$case_name/config" XDG_CACHE_HOME="$work/$case_name/cache"
  export TOVRIN_DEV=1 GSETTINGS_BACKEND=memory G_MESSAGES_DEBUG=Tovrin
  # The app restarted in place could not start its sandboxed web process here ("cannot
  # open display"); what this test follows is native, so the page runs unsandboxed.
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  log="$work/$case_name/app.log"
  /usr/bin/tovrin >"$log" 2>&1 &
  app=$!
  trap 'kill "$app" 2>/dev/null; wait "$app" 2>/dev/null' EXIT
  prompt="Вышла новая версия приложения Tovrin — $new."$'\n'"Обновить сейчас? Приложение перезапустится, займёт меньше минуты."
  failure="Не получилось обновить: "
  case $case_name in
    restart-bar)
      expect "the window shows" atspi see Tovrin 60
      dpkg_waiting -i "$work/tovrin_${new}_amd64.deb" >"$work/$case_name/dpkg.log" 2>&1
      expect "the bar names the version now installed" atspi see "Tovrin обновлена до $new." 30
      expect "the old app keeps running until asked" exe_is "/usr/bin/tovrin (deleted)"
      atspi press "Перезапустить" 10
      expect "Перезапустить restarts into the new executable" within 30 exe_is /usr/bin/tovrin
      expect "the restarted app shows its window" atspi see Tovrin 60
      ;;
    refused | bad-signature)
      expect "the prompt offers $new" atspi see "$prompt" 60
      atspi press "Обновить" 10
      if [[ $case_name == refused ]]; then
        expect "the failure box gives PackageKit's reason" \
          atspi starts "${failure}установку не разрешили (PackageKit: " 180
      else
        expect "the failure box says the signature is wrong" atspi see \
          "${failure}the signature was made with another key."$'\n'"Скачайте новую версию на tovrin.ru/download" 120
      fi
      expect "$old stays installed" installed "$old"
      expect "the app keeps running" kill -0 "$app"
      expect "no package left in the download folder" downloads_empty
      ;;
    success)
      expect "the prompt offers $new" atspi see "$prompt" 60
      atspi press "Обновить" 10
      expect "PackageKit installs $new" within 240 installed "$new"
      expect "the app restarts into $new, which finds itself current" \
        within 60 grep -q "update check: $new is current" "$log"
      expect "the same process runs the new executable" exe_is /usr/bin/tovrin
      expect "no package left in the download folder" downloads_empty
      ;;
  esac
  ((failures == 0)) || { echo "--- app log ($case_name)"; cat "$log"; }
  exit $((failures > 0))
fi

((EUID == 0)) || skip "needs root: dpkg, namespaces and a system bus of its own"
for tool in unshare dpkg minisign dbus-daemon runuser /usr/lib/polkit-1/polkitd /usr/libexec/packagekitd; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup installs it)"
done
if [[ -z "${UPDATE_INNER:-}" ]]; then
  unshare -m -n true 2>/dev/null || skip "no mount and network namespaces here"
  # Tests of other checkouts install the package too: one at a time on this machine.
  exec 9>/run/lock/tovrin-package-install.lock
  flock -w 3600 9 || skip "another test kept the package install lock for an hour"
  exec env UPDATE_INNER=1 unshare -m -n "$self" "$@"
fi
dpkg-query -W -f='${Status}' tovrin 2>/dev/null | grep -q "ok installed" &&
  skip "tovrin is installed on this machine; this test installs its own"

start=$SECONDS
work="$(mktemp -d /tmp/tovrin-update-XXXXXX)"
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  dpkg_waiting --purge tovrin >/dev/null 2>&1
  "$source_dir/scripts/package" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
ip link set lo up

# Two versions from the one build-deb: each rebuilds one generated file and relinks.
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
minisign -G -W -p "$work/other.pub" -s "$work/other.sec" >/dev/null
for version in $old $new; do
  deb="$("$source_dir/scripts/package" $version -DTOVRIN_UPDATER_PUBKEY="$(base64 -w0 "$work/key.pub")" \
    -DTOVRIN_UPDATE_ENDPOINT=$endpoint 2>>"$work/package.log" | tail -1)"
  [[ -f "$deb" ]] || { echo "FAIL scripts/package $version"; tail -20 "$work/package.log"; exit 1; }
  cp "$deb" "$work/"
done
echo "packages built in $((SECONDS - start)) s"
mkdir -p "$work/site/dl"
echo '<!doctype html><title>t</title><p>Страница</p>' >"$work/site/index.html"
cp "$work/tovrin_${new}_amd64.deb" "$work/site/dl/"
for key in key other; do
  minisign -S -s "$work/$key.sec" -m "$work/site/dl/tovrin_${new}_amd64.deb" -x "$work/$key.minisig" \
    -t "tovrin $new" </dev/null >/dev/null
done
offer() { # key whose signature the manifest carries, or none
  rm -f "$work/site/dl/latest.json"
  [[ $1 == none ]] && return
  printf '{"version":"%s","notes":"","pub_date":"2026-12-15T00:00:00Z","platforms":{"linux-x86_64-deb":{"url":"http://127.0.0.1:3100/dl/tovrin_%s_amd64.deb","signature":"%s"}}}' \
    "$new" "$new" "$(base64 -w0 "$work/$1.minisig")" >"$work/site/dl/latest.json"
}
# The dev origin of the page and the update endpoint, in this namespace only.
/usr/bin/python3 -m http.server 3100 --bind 127.0.0.1 --directory "$work/site" >"$work/http.log" 2>&1 &
pids+=($!)

# The system bus of this test. packagekitd reached polkit only at the standard socket path,
# whatever DBUS_SYSTEM_BUS_ADDRESS said, so the bus is also mounted there, in this mount
# namespace.
cat >"$work/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
pids+=("$(dbus-daemon --config-file="$work/system-bus.conf" --fork --print-pid)")
mount -t tmpfs tmpfs /run/dbus
touch /run/dbus/system_bus_socket
mount --bind "$work/system_bus" /run/dbus/system_bus_socket
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus"
on_bus() {
  gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
/usr/lib/polkit-1/polkitd --no-debug >"$work/polkitd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do on_bus org.freedesktop.PolicyKit1 && break; sleep 0.1; done
/usr/libexec/packagekitd >"$work/packagekitd.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do on_bus org.freedesktop.PackageKit && break; sleep 0.1; done
on_bus org.freedesktop.PackageKit || { echo "FAIL packagekitd did not start"; cat "$work/packagekitd.log"; exit 1; }

# X's socket folder and the compiled keymaps' of this namespace (see with_display.sh), made
# here: the user of a case cannot.
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /var/lib/xkb
failures=0
install_old() {
  dpkg_waiting -i "$work/tovrin_${old}_amd64.deb" >>"$work/dpkg.log" 2>&1 ||
    { echo "FAIL dpkg -i $old"; tail "$work/dpkg.log"; exit 1; }
}
run_case() { # case user manifest-key
  local t=$SECONDS
  install_old
  offer "$3"
  mkdir -p "$work/$1/runtime"
  chmod 700 "$work/$1/runtime"
  chown -R "$2" "$work/$1"
  # A runtime folder of the case's own: the accessibility bus puts its socket there, not
  # in a cache folder that other sessions on the same display number share. The user of
  # the case reaches the test's scripts where the checkout is closed to it (run_as.sh).
  local status=0
  "$source_dir/tests/run_as.sh" "$2" "$source_dir/tests" -- \
    env DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" XDG_RUNTIME_DIR="$work/$1/runtime" \
    "$source_dir/tests/with_display.sh" --bus "$self" drive "$1" "$work" || status=$?
  ((status != 77)) || skip "the scripts stay closed to $2, the user of case $1"
  ((status == 0)) || failures=$((failures + 1))
  echo "case $1: $((SECONDS - t)) s"
}
run_case restart-bar root none
# Without a polkit agent a user's request is refused, as when the password prompt is
# dismissed; root is always allowed.
run_case refused nobody key
run_case bad-signature root other
run_case success root key
((failures == 0)) || { echo "--- packagekitd"; tail -30 "$work/packagekitd.log"; }
echo "$((SECONDS - start)) s in all; $failures case(s) failed"
((failures == 0))
