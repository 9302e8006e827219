#!/usr/bin/env bash
# Start-up and memory figures of the real program on a private virtual desktop:
#   - time from the start of the process to the page's first paint (several fresh starts);
#   - proportional memory (PSS, /proc/PID/smaps_rollup) summed over the tracker, its window process
#     and WebKit's processes, with the window shown and after it was closed to the tray (the window
#     process and WebKit's then end);
#   - the time until the window is back when it is shown again from the tray: with a plain click
#     (a new window process starts then; the previous way, and what a panel that does not say
#     it opens the menu still gets), and with the menu opened first, as panels do, and the
#     entry clicked a moment later (the window process starts when the menu opens). Both until
#     the window is on screen and until the page in it has painted.
# Usage: bench/shell_startup.sh [--short] [path/to/orbanel_tracker]   (default: build/release/orbanel_tracker)
# --short: one start and one return of each kind; only checks that every figure arrives.
# Goals: first paint at most 1000 ms (median); back from the tray at most 300 ms; hidden total PSS
# at most 60 MB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/program_bench.sh"
short=0
if [ "${1:-}" = --short ]; then short=1; shift; fi
program=$(program_at "${1:-$root/build/release/orbanel_tracker}")
runs=${RUNS:-5}
[ $short = 1 ] && runs=1

if [ "${ORBANEL_INSIDE_SESSION:-}" != 1 ]; then
  args=("$program")
  [ $short = 1 ] && args=(--short "$program")
  exec "$root/tests/shell/desktop_session.sh" --display --keyring --watcher -- "$0" "${args[@]}"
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
printf '  median: %s ms\n' "$(median "${times[@]}")"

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

tray() {  # tray_menu.py, tried again while the item may still be registering; prints what it prints
  local attempt
  for attempt in 1 2 3 4 5; do "$root/bench/tray_menu.py" "$@" && return 0; sleep 1; done
  echo "the tray menu could not be reached" >&2
  exit 1
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
window_shown() { [ -n "$(xdotool search --onlyvisible --name '^Orbanel Tracker$' 2>/dev/null)" ]; }
paints() { grep -c first-paint-ms "$ORBANEL_SESSION_ROOT/run.out" || true; }
window_running() {
  local p
  for p in $(tree_pids "$pid"); do grep -q orbanel_window "/proc/$p/cmdline" 2>/dev/null && return 0; done
  return 1
}
close_window() {
  xdotool search --onlyvisible --name '^Orbanel Tracker$' | head -n1 | xargs -I{} xdotool windowactivate --sync {} key --clearmodifiers alt+F4
  for _ in $(seq 200); do window_running || return 0; sleep 0.05; done
  echo "the window process did not end" >&2
  exit 1
}
# back_from_tray open|plain: prints "shown painted" in ms from the click on "Mostrar / Ocultar".
back_from_tray() {
  local before shown="" painted="" start
  before=$(paints)
  if [ "$1" = open ]; then
    # A person's move from the opened menu to its first entry: MENU_DELAY seconds.
    start=$(tray open-show "${MENU_DELAY:-0.4}" | tail -n1)
  else
    start=$(tray show | tail -n1)
  fi
  [ -n "$start" ] || exit 1  # the moment of the click, after the helper's own start
  for _ in $(seq 1000); do
    [ -z "$shown" ] && window_shown && shown=$(( $(now_ms) - start ))
    [ -z "$painted" ] && [ "$(paints)" -gt "$before" ] && painted=$(( $(now_ms) - start ))
    [ -n "$shown" ] && [ -n "$painted" ] && break
    sleep 0.01
  done
  [ -n "$shown" ] && [ -n "$painted" ] || { echo "the window did not come back from the tray" >&2; exit 1; }
  echo "$shown $painted"
}

for kind in plain open; do
  shown_all=() painted_all=()
  for i in $(seq "$runs"); do
    read -r shown painted < <(back_from_tray "$kind") || true
    [ -n "${painted:-}" ] || { echo "no figure for the return from the tray" >&2; stop "$pid"; exit 1; }
    shown_all+=("$shown") painted_all+=("$painted")
    echo "  back from the tray ($kind), run $i: window shown $shown ms, page painted $painted ms"
    [ "$kind" = open ] && [ "$i" = 1 ] && { sleep 3; echo "  PSS with the window shown again: $(( $(pss_tree "$pid") / 1024 )) MB"; }
    close_window
    sleep 1
  done
  case $kind in
    plain) echo "back from the tray, plain click (window process started at the click):" ;;
    open) echo "back from the tray, menu opened ${MENU_DELAY:-0.4} s before the click (window process started with the menu):" ;;
  esac
  echo "  window shown: $(stats "${shown_all[@]}")"
  echo "  page painted: $(stats "${painted_all[@]}")"
done

# A menu opened and left: the window process started for it ends again.
tray open
sleep 1
echo "PSS while a window waits behind an opened menu: $(( $(pss_tree "$pid") / 1024 )) MB"
for _ in $(seq 60); do window_running || break; sleep 0.5; done
sleep 2
echo "PSS once the unused window process has ended: $(( $(pss_tree "$pid") / 1024 )) MB"
! window_running || { echo "the unused window process did not end" >&2; exit 1; }
stop "$pid"
