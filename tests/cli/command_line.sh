#!/usr/bin/env bash
# --help, --version and an unknown option: output and exit codes, and no window (no
# display is set, so an attempt to open one would fail with status 1).
# Usage: command_line.sh TOVRIN
set -uo pipefail
app="$1"
failures=0 passed=0
expect() { # name condition-result detail
  if [[ "$2" == 0 ]]; then passed=$((passed + 1)); echo "PASS $1"
  else failures=$((failures + 1)); echo "FAIL $1 -- $3"; fi
}
run() { # args...; sets out err status
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$app" "$@" 2>"$tmp")"; status=$?
  err="$(cat "$tmp")"
}
tmp="$(mktemp)"
trap 'rm -f "$tmp"' EXIT

for flag in --help -h; do
  run "$flag"
  [[ $status == 0 && "$out" == *"--version"* && "$out" == *"--help"* && -z "$err" ]]
  expect "$flag prints the options and exits 0" $? "status $status out [$out] err [$err]"
done
run --version
[[ $status == 0 && "$out" == "Tovrin "[0-9]*.[0-9]*.[0-9]* && -z "$err" ]]
expect "--version prints the version and exits 0" $? "status $status out [$out] err [$err]"
for flag in --bogus -x --hepl; do
  run "$flag"
  [[ $status == 2 && -z "$out" && $(wc -l <<<"$err") == 1 && "$err" == tovrin:* ]]
  expect "$flag is refused in one line with status 2" $? "status $status out [$out] err [$err]"
done
echo "$passed passed, $failures failed"
((failures == 0))
