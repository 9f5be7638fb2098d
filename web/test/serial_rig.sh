#!/usr/bin/env bash
# Starts the browser in a private mount namespace in which the only serial ports are the test's own pseudo-terminals
# (NERID_RIG_PTS, /dev/pts/N each) and a managed policy grants NERID_RIG_ORIGIN every port, so that a page reaches
# them without the chooser. The browser finds serial ports through the kernel's tty driver list (/proc/tty/drivers:
# drivers of the type "serial") and the device tree (/sys/class/tty); both are replaced here, for this process and
# its children only, by a list and a tree that hold those terminals and nothing else. Needs root (unshare -m). The
# files the view is made of stay in a folder under /tmp for the browser's life (the mounts point at them) and are
# removed once it has ended.
# Usage: serial_rig.sh ARGS... with NERID_RIG_BROWSER the browser to run with ARGS (so that a driver can start this
# script as the browser's executable).
set -euo pipefail
: "${NERID_RIG_PTS:?serial_rig.sh: NERID_RIG_PTS is not set}"
: "${NERID_RIG_ORIGIN:?serial_rig.sh: NERID_RIG_ORIGIN is not set}"
: "${NERID_RIG_BROWSER:?serial_rig.sh: NERID_RIG_BROWSER is not set}"
exec unshare --mount --propagation private -- bash -s -- "$@" <<'RIG'
set -euo pipefail
view=$(mktemp -d /tmp/nerid-rig.XXXXXX)
trap 'rm -rf "$view"' EXIT
mkdir -p "$view/etc" "$view/class" "$view/uevent"
: >"$view/drivers"
# The device tree must stay the kernel's (the browser's udev library reads only from sysfs), so each terminal borrows
# the folder of a virtual console: its uevent file is replaced, in this namespace, by one that names the terminal.
consoles=(/sys/devices/virtual/tty/tty[1-9]*)
k=0
for pts in $NERID_RIG_PTS; do
  case "$pts" in /dev/pts/[0-9]*) ;; *) echo "serial_rig.sh: not a pseudo-terminal: $pts" >&2; exit 2 ;; esac
  [ -c "$pts" ] || { echo "serial_rig.sh: no such pseudo-terminal: $pts" >&2; exit 2; }
  [ $k -lt ${#consoles[@]} ] || { echo "serial_rig.sh: more terminals than consoles to lend them a folder" >&2; exit 2; }
  n=${pts#/dev/pts/}
  folder=${consoles[$k]}
  k=$((k + 1))
  major=$((16#$(stat -c %t "$pts"))) minor=$((16#$(stat -c %T "$pts")))
  printf 'nerid_rig_%s /dev/pts/%s %s %s serial\n' "$n" "$n" "$major" "$minor" >>"$view/drivers"
  printf 'MAJOR=%s\nMINOR=%s\nDEVNAME=pts/%s\n' "$major" "$minor" "$n" >"$view/uevent/$n"
  ln -s "../../devices/virtual/tty/${folder##*/}" "$view/class/${folder##*/}"
  echo "$view/uevent/$n $folder/uevent" >>"$view/binds"
done
# The browser's own settings folder, as it is, with the policy added (nothing of the real one is changed).
[ -d /etc/chromium ] || { echo "serial_rig.sh: no /etc/chromium to hold the policy" >&2; exit 2; }
cp -a /etc/chromium/. "$view/etc/"
mkdir -p "$view/etc/policies/managed"
printf '{"SerialAllowAllPortsForUrls": ["%s"]}\n' "$NERID_RIG_ORIGIN" >"$view/etc/policies/managed/nerid-rig.json"
mount --bind "$view/drivers" /proc/tty/drivers
while read -r from to; do mount --bind "$from" "$to"; done <"$view/binds"
mount -t tmpfs nerid-rig /sys/class/tty
cp -a "$view/class/." /sys/class/tty/
mount -t tmpfs nerid-rig /etc/chromium
cp -a "$view/etc/." /etc/chromium/
"$NERID_RIG_BROWSER" "$@"
RIG
