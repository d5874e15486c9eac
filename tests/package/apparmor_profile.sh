#!/usr/bin/env bash
# The runner sandbox's AppArmor profile through apparmor_parser (syntax only: no profile is
# loaded). A parser older than AppArmor 4 knows neither abi 4.0 nor the userns rule: then the
# rest of the profile is checked with those two left out, and the test says so.
set -euo pipefail
profile="$1"
command -v apparmor_parser >/dev/null || { echo "SKIP: no apparmor_parser"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
grep -q '^profile tovrin /usr/bin/tovrin ' "$profile"
! grep -Eq '^profile [^ ]+ /usr/bin/bwrap' "$profile"
if [ -e /etc/apparmor.d/abi/4.0 ]; then
  apparmor_parser -QTK "$profile"
else
  echo "apparmor_parser $(apparmor_parser --version | head -1 | awk '{print $NF}'): abi 4.0 and userns left out"
  sed -e 's|abi <abi/4.0>,|abi <abi/3.0>,|' -e '/^ *userns,$/d' "$profile" >"$work/tovrin"
  apparmor_parser -QTK "$work/tovrin"
fi
echo "apparmor profile parses"
