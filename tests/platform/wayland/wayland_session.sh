#!/usr/bin/env bash
# Runs one command inside a headless sway made for it, then takes everything down again:
#   wayland_session.sh [--dbus] -- command [args...]
# sway (software rendering, no input devices, one 1280x800 output) gets a temporary HOME and
# XDG_RUNTIME_DIR of its own. sway refuses to run as root: run as root, the script starts it as
# the unprivileged user orbanel-wl, created on first use; the command itself runs as the caller.
# The command sees WAYLAND_DISPLAY, SWAYSOCK, XDG_RUNTIME_DIR, HOME and XDG_* of that session
# and no DISPLAY. --dbus runs it on a private D-Bus session bus as well.
# The command's exit status is the script's. Exit status 77 means "skipped".
set -uo pipefail
dbus=0
while [ $# -gt 0 ]; do
  case "$1" in
    --dbus) dbus=1 ;;
    --) shift; break ;;
    *) echo "wayland_session: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
skip() { echo "SKIP: $*" >&2; exit 77; }

for tool in sway swaymsg foot wtype; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup installs it)"
done
[ $dbus = 1 ] && { command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"; }

root=$(mktemp -d /tmp/orbanel-wayland.XXXXXX)
mkdir -p "$root/home" "$root/data" "$root/config/sway" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
as_user=()
if [ "$(id -u)" = 0 ]; then
  user=orbanel-wl
  if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" 2>/dev/null \
      || { rm -rf "$root"; skip "running as root and cannot create the user $user that sway needs"; }
  fi
  chown -R "$user:" "$root"
  as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups)
fi

cat >"$root/config/sway/config" <<'CONFIG'
output HEADLESS-1 mode 1280x800 position 0 0
xwayland disable
focus_follows_mouse no
CONFIG

sway_pid=
cleanup() {
  if [ -n "$sway_pid" ]; then
    kill "$sway_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$sway_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$sway_pid" 2>/dev/null
    wait "$sway_pid" 2>/dev/null
  fi
  rm -rf "$root"
}
trap cleanup EXIT

"${as_user[@]}" env -i PATH="$PATH" HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" \
  XDG_CONFIG_HOME="$root/config" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$root/config/sway/config" >"$root/sway.log" 2>&1 &
sway_pid=$!

socket= ipc=
for _ in $(seq 100); do
  kill -0 "$sway_pid" 2>/dev/null || break
  socket=$(cd "$root/runtime" && ls wayland-[0-9]* 2>/dev/null | grep -v '\.lock$' | head -n1)
  ipc=$(ls "$root"/runtime/sway-ipc.*.sock 2>/dev/null | head -n1)
  if [ -n "$socket" ] && [ -n "$ipc" ] && SWAYSOCK="$ipc" swaymsg -t get_version >/dev/null 2>&1; then break; fi
  socket= ipc=
  sleep 0.1
done
if [ -z "$socket" ]; then
  tail -n 5 "$root/sway.log" >&2
  skip "headless sway did not start (log above)"
fi

export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc" XDG_RUNTIME_DIR="$root/runtime" HOME="$root/home" \
       XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" \
       XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway ORBANEL_SESSION_ROOT="$root" NO_AT_BRIDGE=1
unset DISPLAY
if [ $dbus = 1 ]; then
  unset DBUS_SESSION_BUS_ADDRESS
  dbus-run-session -- "$@"
else
  "$@"
fi
exit $?
