#!/usr/bin/env bash
# Runs one desktop test as an ordinary user of its own, the way a member's login runs:
#   desktop_user_session.sh TRACKER -- command [args...]
# The command gets a temporary HOME, XDG_RUNTIME_DIR and XDG_* folders, a private D-Bus session
# bus, and no display: it starts the desktop itself. GNOME Shell and KWin refuse to run as root
# (and a root session bus would not take the user's programs): run as root, the script runs the
# command as the unprivileged user orbanel-wl, created on first use.
# The tracker is linked into ORBANEL_SESSION_ROOT/bin beside page_stand_in.py as its window
# program, so the tests speak to the real tracker the way its page does; ORBANEL_TRACKER names
# that link.
# The command's exit status is the script's. Exit status 77 means "skipped".
set -uo pipefail
skip() { echo "SKIP: $*" >&2; exit 77; }
[ $# -ge 3 ] && [ "$2" = "--" ] || { echo "usage: $0 TRACKER -- command [args...]" >&2; exit 2; }
tracker=$1
shift 2
here=$(cd "$(dirname "$0")" && pwd)

for tool in dbus-run-session dbus-daemon gdbus gsettings setpriv; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup --test installs it)"
done

root=$(mktemp -d /tmp/orbanel-desktop.XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime" "$root/bin"
chmod 700 "$root/runtime"
# A link keeps the program's own folder (where it finds its window program) in the session.
ln "$tracker" "$root/bin/orbanel_tracker" 2>/dev/null || cp "$tracker" "$root/bin/orbanel_tracker" ||
  skip "cannot place the tracker in $root/bin"
ln -s "$here/page_stand_in.py" "$root/bin/orbanel_window"

as_user=()
if [ "$(id -u)" = 0 ]; then
  user=orbanel-wl
  if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" 2>/dev/null ||
      skip "running as root and cannot create the user $user the desktop needs"
  fi
  chown -R "$user:" "$root"
  as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups)
fi

"${as_user[@]}" env -i PATH="$PATH" LANG=C.UTF-8 HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" \
  XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" \
  ORBANEL_SESSION_ROOT="$root" ORBANEL_TRACKER="$root/bin/orbanel_tracker" NO_AT_BRIDGE=1 \
  ${ASAN_OPTIONS+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS+LSAN_OPTIONS="$LSAN_OPTIONS"} \
  ${UBSAN_OPTIONS+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
  dbus-run-session -- "$@"
exit $?
