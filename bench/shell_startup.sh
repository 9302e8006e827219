#!/usr/bin/env bash
# Start-up and memory figures of the real program on a private virtual desktop:
#   - time from the start of the process to the page's first paint (several fresh starts);
#   - proportional memory (PSS, /proc/PID/smaps_rollup) summed over the tracker, its window process
#     and WebKit's processes, with the window shown and after it was closed to the tray (the window
#     process and WebKit's then end);
#   - the time until the window is back when it is shown again (a new window process starts).
# Usage: bench/shell_startup.sh [path/to/orbanel_tracker]   (default: build/release/orbanel_tracker)
# Goals: first paint under 1500 ms; hidden total PSS under 60 MB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/release/orbanel_tracker}")
[ -x "$program" ] || { echo "no program at $program (build it first)" >&2; exit 1; }
runs=${RUNS:-5}

if [ "${ORBANEL_INSIDE_SESSION:-}" != 1 ]; then
  exec "$root/tests/shell/desktop_session.sh" --display --keyring --watcher -- "$0" "$program"
fi

# PSS in kB of a process and all its descendants.
pss_tree() {
  local total=0 pid
  for pid in $(tree_pids "$1"); do
    local kb
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}
tree_pids() {
  echo "$1"
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do tree_pids "$child"; done
}
describe_tree() {
  local pid
  for pid in $(tree_pids "$1"); do
    printf '    %-28s %7d kB\n' "$(tr '\0' ' ' < /proc/$pid/cmdline | cut -c1-28)" \
      "$(awk '/^Pss:/ {print $2}' /proc/$pid/smaps_rollup 2>/dev/null)"
  done
}

first_paint() {  # starts the program, waits for its first paint, leaves it running; prints "pid ms"
  local out=$ORBANEL_SESSION_ROOT/run.out
  : > "$out"
  "$program" --report-first-paint > "$out" 2>/dev/null &
  local pid=$!
  for _ in $(seq 300); do grep -q first-paint-ms "$out" && break; sleep 0.05; done
  echo "$pid $(awk '/first-paint-ms/ {print $2}' "$out")"
}

stop() {  # the program is not our child (it runs under a subshell): poll until it is gone
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 200); do [ -e "/proc/$1" ] || return 0; sleep 0.05; done
  kill -9 "$1" 2>/dev/null || true
}

echo "program: $program"
echo "first paint, $runs fresh starts (ms):"
times=()
for i in $(seq "$runs"); do
  rm -rf "$XDG_DATA_HOME/com.vestrahold.tracker"
  read -r pid ms < <(first_paint)
  times+=("$ms")
  echo "  run $i: $ms"
  stop "$pid"
done
printf '  median: %s ms\n' "$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"

read -r pid ms < <(first_paint)
sleep 5  # let the page settle (first polls, fonts)
shown=$(pss_tree "$pid")
echo "PSS with the window shown: $((shown / 1024)) MB"
describe_tree "$pid"

wid=$(xdotool search --onlyvisible --name '^Orbanel Tracker$' | head -n1)
xdotool windowactivate --sync "$wid" key --clearmodifiers alt+F4
sleep 5  # the window process and WebKit's end a moment after the window closes
hidden=$(pss_tree "$pid")
echo "PSS with the window hidden: $((hidden / 1024)) MB"
describe_tree "$pid"

# Showing it again (a second start brings the window back) starts a new window process.
start=$(date +%s%N)
"$program" >/dev/null 2>&1
for _ in $(seq 200); do
  [ -n "$(xdotool search --onlyvisible --name '^Orbanel Tracker$' 2>/dev/null)" ] && break
  sleep 0.05
done
echo "window back after $(( ($(date +%s%N) - start) / 1000000 )) ms"
sleep 5
echo "PSS after showing it again: $(( $(pss_tree "$pid") / 1024 )) MB"
stop "$pid"
