#!/usr/bin/env bash
# The end-to-end tests' reading of the app's exit (exit_verdict in tests/e2e/scratch.sh) on
# what the sanitizer really prints: a leak fails; LeakSanitizer's own fatal error at the exit
# (its tracer crashing on threads that hold a loaded module's thread-local storage) is said
# as no verdict and fails nothing. Usage: leak_verdict.sh PROGRAM MODULE
set -uo pipefail
. "$(dirname "$0")/../e2e/scratch.sh"
failures=0
run() { # MODE: sets status and text
  text="$("$1" "$2" "$3" 2>&1)"
  status=$?
}
run "$1" "$2" leak
if ((status != 0)) && grep -q "ERROR: LeakSanitizer: detected memory leaks" <<<"$text" &&
  ! exit_verdict "$status" "$text" >/dev/null; then
  echo "PASS a leak fails the verdict"
else
  echo "FAIL a leak fails the verdict (status $status)"; echo "$text" | head; failures=$((failures + 1))
fi
# With the sanitizer's guess at the blocks' sizes on (the preset turns it off), its tracer
# crashes; with the preset's options the check runs.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:intercept_tls_get_addr=1" run "$1" "$2" threads
said="$(exit_verdict "$status" "$text")"
if (($? == 0)) && { ((status == 0)) || grep -q "no verdict" <<<"$said"; }; then
  echo "PASS the sanitizer's own fatal error fails nothing (status $status)${said:+: $said}"
else
  echo "FAIL the sanitizer's own fatal error fails nothing (status $status)"; echo "$text" | head; failures=$((failures + 1))
fi
run "$1" "$2" threads
if ((status == 0)); then
  echo "PASS with the preset's options the check runs, and what the threads hold is no leak"
else
  echo "FAIL with the preset's options the check runs (status $status)"; echo "$text" | head; failures=$((failures + 1))
fi
exit $((failures > 0))
