#!/bin/sh
# The newcomer's path on a bare Debian 12: a minbase chroot with git alone, a
# clean clone of this repository's HEAD, then README.md as it is written: the
# two install commands, ./test.sh, and every example (its sh, lua, C and
# Python blocks), each step timed, pinned to two processors as CI runs.
# Needs root and the network, so CI does not run it.
#   sudo tools/newcomer-check.sh [DIR]   # DIR: the chroot, made and removed (/var/tmp/toxps-newcomer)
# MIRROR: the Debian mirror (http://deb.debian.org/debian); CPUS: taskset's
# list (0,1); QUICK=1 leaves ./test.sh out. The steps' logs stay in DIR.logs.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-/var/tmp/toxps-newcomer}
[ "$(id -u)" -eq 0 ] || { echo "newcomer-check: needs root (debootstrap, mount, chroot)" >&2; exit 2; }
[ ! -e "$root" ] || { echo "newcomer-check: $root exists; remove it or name another" >&2; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null

mounted=""
cleanup() {
  for m in $mounted; do umount "$m" || umount -l "$m"; done  # the last mounted first
  rm -rf "$root.logs"
  cp -r "$root/root/logs" "$root.logs" 2>/dev/null || true
  # Never remove a tree that still has something mounted inside.
  if grep -q " $root/" /proc/mounts; then echo "newcomer-check: $root still has mounts; left" >&2
  else rm -rf "$root"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
echo "debootstrap into $root (load $(cut -d' ' -f1-3 /proc/loadavg))"
start=$(date +%s)
debootstrap --variant=minbase bookworm "$root" "${MIRROR:-http://deb.debian.org/debian}" >/dev/null
echo "debootstrap: $(($(date +%s) - start)) s"
for m in proc:proc sys:sysfs dev: dev/pts: dev/shm:tmpfs; do  # dir:type, no type a bind
  target=$root/${m%%:*} type=${m#*:}
  if [ -n "$type" ]; then mount -t "$type" "$type" "$target"; else mount --bind "/${m%%:*}" "$target"; fi
  mounted="$target $mounted"
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
git -C "$repo" bundle create "$root/tmp/toxps.bundle" HEAD 2>/dev/null
cp "$repo/tools/newcomer-steps.sh" "$root/tmp/"
taskset -c "${CPUS:-0,1}" chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb QUICK="${QUICK:-}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin sh /tmp/newcomer-steps.sh
