#!/usr/bin/env bash
# Runs COMMAND as USER where USER can reach each PATH at its own path, however the folders
# above the checkout are set: a clone in a 0700 folder (as mktemp -d makes) or under a 0700
# home is closed to every other user. In a mount namespace of this command's own, the first
# folder on a PATH that USER cannot enter is covered by a tmpfs holding only the way down to
# each PATH below it, and each PATH is bound back at its place; nothing else of that folder
# shows. Exits 77 (skipped) with the reason when a PATH itself is closed to USER.
# Needs root. Usage: run_as.sh USER PATH... -- COMMAND...
set -euo pipefail
skip() { echo "SKIP: $*"; exit 77; }
if [[ ${1:-} != --inside ]]; then
  ((EUID == 0)) || skip "run_as.sh needs root"
  exec unshare -m "$0" --inside "$@"
fi
shift
user=$1
shift
paths=()
while [[ $1 != -- ]]; do
  paths+=("$(realpath "$1")")
  shift
done
shift
as_user() { runuser -u "$user" -- "$@" 2>/dev/null; }
reachable() { as_user test -r "$1" && { [[ ! -d $1 ]] || as_user test -x "$1"; }; }
# The first folder from / down to PATH that USER cannot enter, or nothing.
closed_folder() {
  local at="" part
  local -a parts
  IFS=/ read -ra parts <<<"${1#/}"
  for part in "${parts[@]:0:${#parts[@]}-1}"; do
    at+="/$part"
    as_user test -x "$at" || { echo "$at"; return; }
  done
}
covers=()
for path in "${paths[@]}"; do
  reachable "$path" && continue
  folder="$(closed_folder "$path")"
  [[ -n $folder ]] || skip "$path is closed to $user (mode $(stat -c %a "$path"))"
  covers+=("$folder")
done
# Only the outermost closed folders are covered: what lies below one is rebuilt in its tmpfs.
mapfile -t covers < <(printf '%s\n' "${covers[@]}" | sort -u |
  awk 'NF && (top == "" || index($0, top "/") != 1) { print; top = $0 }')
stash="$(mktemp -d /tmp/tovrin-run-as-XXXXXX)"
for folder in "${covers[@]}"; do
  below=()
  for path in "${paths[@]}"; do [[ $path == "$folder"/* ]] && below+=("$path"); done
  for i in "${!below[@]}"; do
    if [[ -d ${below[i]} ]]; then mkdir "$stash/$i"; else touch "$stash/$i"; fi
    mount --bind "${below[i]}" "$stash/$i"
  done
  mount -t tmpfs -o mode=755 tmpfs "$folder"
  for i in "${!below[@]}"; do
    mkdir -p "$(dirname "${below[i]}")"
    if [[ -d $stash/$i ]]; then mkdir -p "${below[i]}"; else touch "${below[i]}"; fi
    mount --bind "$stash/$i" "${below[i]}"
    umount "$stash/$i"
    rmdir "$stash/$i" 2>/dev/null || rm -f "$stash/$i"
  done
done
rmdir "$stash"
for path in "${paths[@]}"; do
  reachable "$path" || skip "$path stays closed to $user"
done
cd /
exec runuser -u "$user" -- "$@"
