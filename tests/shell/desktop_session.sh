#!/usr/bin/env bash
# Runs one command inside a private desktop made for it, then takes everything down again:
#   desktop_session.sh [--display] [--keyring] [--watcher] -- command [args...]
# Always: a temporary HOME with XDG_* folders inside, and a private D-Bus session bus.
# --display  Xvfb on a free display number, with openbox as window manager
# --keyring  gnome-keyring-daemon (secrets), unlocked, on the private bus
# --watcher  a StatusNotifierWatcher stand-in on the private bus, so tray icons can register
# The command's exit status is the script's. Exit status 77 means "skipped".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
display=0 keyring=0 watcher=0
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display=1 ;;
    --keyring) keyring=1 ;;
    --watcher) watcher=1 ;;
    --) shift; break ;;
    *) echo "desktop_session: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ "${ORBANEL_INSIDE_SESSION:-}" != 1 ]; then
  for tool in dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
  done
  if [ $display = 1 ]; then
    command -v Xvfb >/dev/null && command -v openbox >/dev/null || { echo "SKIP: Xvfb/openbox missing" >&2; exit 77; }
  fi
  root=$(mktemp -d /tmp/orbanel-desktop.XXXXXX)
  mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime"
  chmod 700 "$root/runtime"
  pids=()
  cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$root"
  }
  trap cleanup EXIT
  if [ $display = 1 ]; then
    Xvfb -displayfd 9 -screen 0 1600x1000x24 -nolisten tcp 9>"$root/displaynum" 2>"$root/xvfb.log" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$root/displaynum" ] && break; sleep 0.1; done
    [ -s "$root/displaynum" ] || { echo "desktop_session: Xvfb did not start" >&2; cat "$root/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$root/displaynum")" XDG_SESSION_TYPE=x11
    # The program picks its backend from the session: started from a Wayland desktop, it would
    # otherwise probe that desktop instead of this display.
    unset WAYLAND_DISPLAY
    HOME="$root/home" openbox --sm-disable >"$root/openbox.log" 2>&1 &
    pids+=($!)
    sleep 0.3
  else
    unset DISPLAY WAYLAND_DISPLAY
  fi
  export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
         XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime" ORBANEL_SESSION_ROOT="$root" \
         ORBANEL_INSIDE_SESSION=1 NO_AT_BRIDGE=1 GDK_BACKEND=x11
  unset DBUS_SESSION_BUS_ADDRESS
  args=()
  [ $keyring = 1 ] && args+=(--keyring)
  [ $watcher = 1 ] && args+=(--watcher)
  dbus-run-session -- "$0" "${args[@]}" -- "$@"
  exit $?
fi

# Inside the private bus.
if [ $keyring = 1 ]; then
  command -v gnome-keyring-daemon >/dev/null || { echo "SKIP: gnome-keyring-daemon is not installed" >&2; exit 77; }
  eval "$(echo -n test-password | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
  export GNOME_KEYRING_CONTROL
  # The daemon's D-Bus name appears a moment after it starts.
  for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.1
  done
fi
if [ $watcher = 1 ]; then
  /usr/bin/python3 "$here/sni_watcher.py" &
  watcher_pid=$!
  for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.1
  done
fi
"$@"
status=$?
[ -n "${watcher_pid:-}" ] && kill "$watcher_pid" 2>/dev/null
# The keyring daemon ends with the bus.
exit $status
