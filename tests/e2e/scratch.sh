# Sourced by the scripts that run the app: a scratch folder in $work and background
# processes in $pids, all gone when the script exits. Usage: scratch NAME
scratch() {
  work="$(mktemp -d "/tmp/tovrin-$1-XXXXXX")"
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
}
