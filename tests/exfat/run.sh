#!/usr/bin/env bash
# Mounts a fresh exFAT image over a loop device with exfat-fuse and runs the test
# program $1 on it; exit 77 (skipped) where that cannot be done here.
set -euo pipefail
test_bin=$1

skip() {
    echo "SKIPPED: $*"
    exit 77
}
((EUID == 0)) || skip "needs root for loop devices and mounting"
for tool in mkfs.exfat mount.exfat-fuse losetup; do
    command -v "$tool" >/dev/null || skip "$tool is missing (Debian packages exfatprogs, exfat-fuse)"
done
[[ -c /dev/fuse ]] || skip "no /dev/fuse"
[[ -e /dev/loop-control ]] || skip "no loop devices"

work=$(mktemp -d)
loop=""
cleanup() {
    if mountpoint -q "$work/mnt"; then
        umount "$work/mnt" || umount -l "$work/mnt"
    fi
    [[ -n $loop ]] && losetup -d "$loop"
    rm -rf "$work"
}
trap cleanup EXIT

truncate -s 32M "$work/stick.img"
mkfs.exfat -L STICK "$work/stick.img" >/dev/null
loop=$(losetup -f --show "$work/stick.img") || skip "no free loop device"
mkdir "$work/mnt"
mount.exfat-fuse "$loop" "$work/mnt" || skip "exfat-fuse could not mount the image"

TOVRIN_EXFAT_DIR="$work/mnt" "$test_bin"
