#!/usr/bin/env bash
# A packaged install updated by apt, with the real apt, dpkg and gpg. scripts/release makes
# 9.0.0 and 9.0.1 in one folder (throw-away keys), served on loopback in a private network
# namespace; apt installs 9.0.0 from its file and upgrades it through the repository, seen
# through a private sources folder so neither the machine's sources nor the package's own
# (the production host) are read. A tampered index, an unsigned repository and one signed by
# another key are refused and leave 9.0.0. The package is purged however the test ends.
# Needs root and network namespaces; exits 77 (skipped) without them.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
skip() { echo "SKIP: $*"; exit 77; }

if [[ -z "${APT_UPGRADE_INNER:-}" ]]; then
  ((EUID == 0)) || skip "installing a package needs root"
  unshare -n true 2>/dev/null || skip "no network namespace can be made here (unshare -n)"
  # Tests of other checkouts install the package too: one at a time on this machine (and
  # apt and dpkg wait for the lock of any other apt run, below).
  exec 9>/run/lock/tovrin-package-install.lock
  flock -w 3600 9 || skip "another test kept the package install lock for an hour"
  exec env APT_UPGRADE_INNER=1 unshare -n "$0" "$@"
fi
ip link set lo up
installed() { dpkg-query -W -f='${db:Status-Status} ${Version}' tovrin 2>/dev/null | sed -n 's/^installed //p'; }

. "$here/../e2e/scratch.sh"
scratch apt-upgrade
ours=
on_exit() { [[ -n "$ours" ]] && "$here/dpkg_waiting.py" 600 --purge tovrin >/dev/null 2>&1; }
chmod 755 "$work" # apt downloads as the _apt user
failures=0 passed=0
expect() { # name ok detail
  if [[ "$2" == 0 ]]; then passed=$((passed + 1)); echo "PASS $1"
  else failures=$((failures + 1)); echo "FAIL $1 -- $3"; fi
}
finish() { echo "$passed passed, $failures failed in ${SECONDS}s"; ((failures == 0)); }
source_file=/etc/apt/sources.list.d/ru.tovrin.app.sources
keyring=/usr/share/keyrings/tovrin-archive-keyring.gpg
port=8080
out="$work/out"
export TOVRIN_RELEASE_BASE_URL="http://127.0.0.1:$port/good"
unset TOVRIN_MINISIGN_KEY TOVRIN_RELEASE_GPG_HOME TOVRIN_UPDATER_PUBKEY TOVRIN_ARCHIVE_KEYRING

for v in 9.0.0 9.0.1; do
  start=$SECONDS
  "$source_dir/scripts/release" $v "$out" >"$work/release-$v.log" 2>&1
  expect "scripts/release $v ($((SECONDS - start))s)" $? "$(tail -20 "$work/release-$v.log")"
done
grep -q "throw-away" "$work/release-9.0.0.log"
expect "release says it made throw-away keys" $? ""
before="$(md5sum "$out/dl/latest.json" "$out/apt/InRelease")"
"$source_dir/scripts/release" 9.0.1 "$out" >"$work/again.log" 2>&1
again=$?
[[ $again != 0 && "$(cat "$work/again.log")" == *"9.0.1 is already released"* &&
  "$(md5sum "$out/dl/latest.json" "$out/apt/InRelease")" == "$before" ]]
expect "the same version again is refused and changes nothing" $? "status $again: $(cat "$work/again.log")"
[[ "$(grep -c '^Package: tovrin$' "$out/apt/Packages")" == 2 ]]
expect "the repository keeps the earlier version" $? "$(grep '^Version' "$out/apt/Packages")"
python3 - "$out/dl/latest.json" "$TOVRIN_RELEASE_BASE_URL" >"$work/manifest.check" 2>&1 <<'EOF'
import base64, json, sys
m = json.load(open(sys.argv[1]))
base = sys.argv[2]
assert m["version"] == "9.0.1" and m["notes"] and m["pub_date"], m
p = m["platforms"]
assert p["linux-x86_64-deb"]["url"] == f"{base}/dl/tovrin_9.0.1_amd64.deb", p
for target in ("linux-x86_64-bin", "linux-x86_64"):
    assert p[target]["url"] == f"{base}/dl/tovrin-9.0.1-linux-x86_64", p
for target, entry in p.items():
    name = entry["url"].rsplit("/", 1)[1]
    open(f"{sys.argv[1].rsplit('/', 1)[0]}/{name}.check.minisig", "wb").write(
        base64.b64decode(entry["signature"]))
    print(name)
EOF
manifest_ok=$?
for name in $(sort -u "$work/manifest.check"); do
  minisign -V -q -p "$out/keys/minisign.pub" -m "$out/dl/$name" -x "$out/dl/$name.check.minisig" ||
    manifest_ok=1
done
rm -f "$out"/dl/*.check.minisig
expect "latest.json names both builds, signed with the key the app carries" $manifest_ok \
  "$(cat "$work/manifest.check")"
((failures == 0)) || { finish; exit; }

# The served copies: the release as it is, and three a mirror or an attacker could serve.
mkdir -p "$work/www"
ln -s "$out" "$work/www/good"
for variant in tampered unsigned foreign; do
  mkdir -p "$work/www/$variant/apt"
  cp "$out"/apt/{Packages,Packages.gz,Release,InRelease,Release.gpg} "$work/www/$variant/apt/"
  ln -s "$out/apt/pool" "$work/www/$variant/apt/pool"
done
(cd "$work/www/tampered/apt" && sed -i 's/^Version: 9\.0\.1$/Version: 9.0.2/' Packages && gzip -9n -f -k Packages)
rm "$work/www/unsigned/apt/InRelease" "$work/www/unsigned/apt/Release.gpg"
foreign="$work/foreign-gnupg"
mkdir -m 700 "$foreign"
gpg --homedir "$foreign" --batch --quiet --passphrase '' --quick-gen-key "Someone else <x@example.org>" ed25519 sign never
(cd "$work/www/foreign/apt" &&
  gpg --homedir "$foreign" --batch --yes --clearsign -o InRelease Release &&
  gpg --homedir "$foreign" --batch --yes --armor --detach-sign -o Release.gpg Release)
gpgconf --homedir "$foreign" --kill gpg-agent
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >"$work/http.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$port/good/apt/Release" && break; sleep 0.1; done

# apt with only VARIANT's repository, its own lists and cache. Usage: apt_in VARIANT ARGS...
apt_in() {
  local v=$1
  shift
  mkdir -p "$work/apt/$v/sources" "$work/apt/$v/lists/partial" "$work/apt/$v/cache/archives/partial"
  printf 'Types: deb\nURIs: http://127.0.0.1:%s/%s/apt/\nSuites: ./\nSigned-By: %s\n' \
    "$port" "$v" "$keyring" >"$work/apt/$v/sources/tovrin.sources"
  : >"$work/apt/empty.list"
  DEBIAN_FRONTEND=noninteractive apt-get -q -y \
    -o Dir::Etc::SourceList="$work/apt/empty.list" -o Dir::Etc::SourceParts="$work/apt/$v/sources" \
    -o Dir::State::Lists="$work/apt/$v/lists" -o Dir::Cache="$work/apt/$v/cache" \
    -o DPkg::Lock::Timeout=600 -o Dpkg::Options::=--force-confold "$@"
}

# Another worktree's test may hold the package for a while; a package this test did not
# install is never touched.
for _ in $(seq 120); do [[ -z "$(installed)" ]] && break; sleep 5; done
[[ -z "$(installed)" ]] || skip "tovrin $(installed) is installed on this machine; this test would replace it"
ours=1
apt_in good install "$out/apt/pool/tovrin_9.0.0_amd64.deb" >"$work/install.log" 2>&1
[[ "$(installed)" == 9.0.0 ]]
expect "apt installs 9.0.0 from its file" $? "$(tail -20 "$work/install.log")"
((failures == 0)) || { finish; exit; }
[[ -f "$keyring" && "$(dpkg-query -W -f='${Conffiles}' tovrin)" == *"$source_file "* ]] &&
  grep -qx "URIs: https://[^/]*/apt/" "$source_file"
expect "the package adds its apt source as a conffile, and the keyring" $? "$(cat "$source_file")"
apt_in good update >"$work/good.log" 2>&1
expect "apt-get update reads the release" $? "$(cat "$work/good.log")"
! grep -q "https://" "$work/good.log"
expect "only the loopback repository is asked, not the package's own source" $? \
  "$(grep https:// "$work/good.log")"
# Off the way a user turns it off, which also keeps the machine's own apt from asking the
# production host while the test runs.
echo "Enabled: no" >>"$source_file"

# What apt must refuse: update fails with the reason, and the upgrade finds nothing newer.
refusals=(
  "tampered|Hash Sum mismatch|unexpected size"
  "unsigned|is not signed"
  "foreign|NO_PUBKEY"
)
for row in "${refusals[@]}"; do
  variant="${row%%|*}" reason="${row#*|}"
  apt_in "$variant" update >"$work/$variant.log" 2>&1
  status=$?
  apt_in "$variant" install --only-upgrade tovrin >>"$work/$variant.log" 2>&1
  [[ $status != 0 ]] && grep -Eq "$reason" "$work/$variant.log" && [[ "$(installed)" == 9.0.0 ]]
  expect "$variant repository refused ($reason), 9.0.0 stays" $? \
    "update status $status, installed $(installed): $(grep -E '^(E|W):' "$work/$variant.log")"
done

apt_in good install --only-upgrade tovrin >>"$work/good.log" 2>&1
[[ "$(installed)" == 9.0.1 && "$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/tovrin --version)" == "Tovrin 9.0.1" ]]
expect "apt-get install --only-upgrade installs 9.0.1" $? "installed $(installed): $(tail -20 "$work/good.log")"
grep -qx "Enabled: no" "$source_file"
expect "the user's edit of the apt source survives the upgrade" $? "$(cat "$source_file")"

apt_in good purge tovrin >"$work/purge.log" 2>&1
[[ -z "$(installed)" && ! -e "$source_file" && ! -e "$keyring" ]]
expect "apt purge removes the package, its apt source and keyring" $? "$(tail -20 "$work/purge.log")"
finish
