#!/bin/sh
# Runs atspi_tree.py against the client over the real AT-SPI bus, headless:
# a private X server, a private D-Bus session bus (which starts the
# accessibility bus on demand) and Qt's bridge switched on.
# Usage: atspi_test.sh CLIENT SCRIPT. Exits 77 (skipped) without the tools.
#
# Nothing it starts outlives it, also when the test fails or this shell is
# stopped. The X server, the session bus and the script are its children,
# each told to end when this shell dies (their parent-death signal). The
# bus and the script each lead a process group of their own, which is
# stopped as a whole at the end: the accessibility bus and its registry,
# which the bus starts, leave this shell's process tree as daemons do (their
# parent becomes the init process), but they stay in the bus's group, and
# the client stays in the script's. When all of this shell's tree is killed
# at once (as ctest does at its time limit) they end with the session bus.
set -eu
client=$1
script=$2
for tool in Xvfb dbus-daemon setsid setpriv pgrep /usr/bin/python3 /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: no pyatspi"; exit 77; }

# How long the X server and the bus have to start, and what is asked to end
# has to end before it is killed, in tenths of a second.
readonly kStartTenths=300
readonly kStopTenths=100

work=$(mktemp -d)
xvfb=
bus=
tree=

# Waits until the file holds something or the process is gone; true when
# the file does.
wait_for_file() {
  tenths=0
  while [ ! -s "$1" ]; do
    kill -0 "$2" 2>/dev/null || return 1
    [ "$tenths" -lt "$kStartTenths" ] || return 1
    sleep 0.1
    tenths=$((tenths + 1))
  done
}

# True while a process of the group lives (zombies aside).
group_lives() {
  pgrep -g "$1" -r D,R,S,T,t >/dev/null
}

# Asks every process of the group to end, waits until none lives, and kills
# what still does after the time above.
stop_group() {
  kill -TERM "-$1" 2>/dev/null || true
  tenths=0
  while group_lives "$1"; do
    if [ "$tenths" -ge "$kStopTenths" ]; then
      kill -KILL "-$1" 2>/dev/null || true
      break
    fi
    sleep 0.1
    tenths=$((tenths + 1))
  done
  wait "$1" 2>/dev/null || true
}

cleanup() {
  status=$?
  trap - EXIT
  trap '' HUP INT TERM
  [ -z "$tree" ] || stop_group "$tree"
  [ -z "$bus" ] || stop_group "$bus"
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Each started in the background is a child of this shell and not its
# process group's leader, so setsid makes its new session and group in
# place: the group's number is the child's.
setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
  3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
wait_for_file "$work/display" "$xvfb" || { echo "Xvfb did not start"; exit 1; }
DISPLAY=:$(head -n1 "$work/display")
export DISPLAY

unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
setpriv --pdeathsig TERM setsid dbus-daemon --session --nofork --print-address=3 \
  3>"$work/bus" &
bus=$!
wait_for_file "$work/bus" "$bus" || { echo "the D-Bus session bus did not start"; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
setpriv --pdeathsig TERM setsid /usr/bin/python3 "$script" "$client" &
tree=$!
status=0
wait "$tree" || status=$?
exit "$status"
