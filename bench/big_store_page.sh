#!/usr/bin/env bash
# The page on a big store: about 203,000 activity rows, 3,000 of them today. Starts the real
# program on a private virtual desktop, connected (so the page opens on the day's rows), several
# times and prints from its start-up report:
#   - page ready: from the start of the process until the first round of today's rows is painted;
#   - day drawn: from the page asking for today's data until those rows are painted.
# Usage: bench/big_store_page.sh [--short] [path/to/orbanel_tracker [path/to/previous/orbanel_tracker]]
#   (default: build/release/orbanel_tracker). With a previous build, the two start in turn on the
#   same store and both are printed with the ratio (the machine's noise then falls on both alike).
# --short: a small store and one start; only checks that both figures arrive (for the test suite).
# Goals: page ready at most 800 ms, day drawn at most 250 ms.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/program_bench.sh"
short=0
if [ "${1:-}" = --short ]; then short=1; shift; fi
program=$(program_at "${1:-$root/build/release/orbanel_tracker}")
previous=""
[ -n "${2:-}" ] && previous=$(program_at "$2")

if [ "${ORBANEL_INSIDE_SESSION:-}" != 1 ]; then
  args=("$program" $previous)
  [ $short = 1 ] && args=(--short "$program" $previous)
  exec "$root/tests/shell/desktop_session.sh" --display --keyring --watcher -- "$0" "${args[@]}"
fi

if [ $short = 1 ]; then runs=1 history=2000 today=300; else runs=${RUNS:-5} history=200000 today=3000; fi
data=$XDG_DATA_HOME/com.vestrahold.tracker
out=$ORBANEL_SESSION_ROOT/run.out

start_program() {  # start_program [PROGRAM]: leaves it running; its report goes to $out
  : > "$out"
  "${1:-$program}" --report-first-paint > "$out" 2>/dev/null &
  echo $!
}
wait_for_line() {  # wait_for_line NAME SECONDS: the figure once printed, else nothing
  for _ in $(seq $(($2 * 20))); do
    if grep -q "^$1-ms " "$out"; then awk -v k="$1-ms" '$1 == k {print $2; exit}' "$out"; return; fi
    sleep 0.05
  done
}

# A first start makes the store with its schema; then the rows go in directly.
pid=$(start_program)
[ -n "$(wait_for_line first-paint 60)" ] || { echo "the program did not paint" >&2; stop "$pid"; exit 1; }
stop "$pid"
/usr/bin/python3 - "$data/tracker.db" "$history" "$today" <<'PY'
import datetime, random, sqlite3, sys
db, history, today_rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(7)
apps = ["Google Chrome", "Code", "Slack", "Figma", "Mail", "zoom.us", "Notion", "Terminal"]
clients = ["casa-lumbre", "verdemar-hoteles", "andes-outdoor", "nube-fit", "bodega-alcor", "internal", None]
categories = ["development", "communication", "design", "email", "meeting", "research"]
utc = datetime.timezone.utc
midnight = datetime.datetime.now().astimezone().replace(hour=0, minute=0, second=0, microsecond=0)
def rows():
    n = 0
    # History: 500 blocks a day on the days before today, working hours.
    per_day = 500
    for i in range(history):
        day = midnight - datetime.timedelta(days=1 + i // per_day)
        start = day + datetime.timedelta(hours=8, seconds=(i % per_day) * 60)
        yield f"h{i}", start, 45
    # Today: blocks of 12 s from local midnight, so all of them fall on today.
    for i in range(today_rows):
        yield f"t{i}", midnight + datetime.timedelta(seconds=12 * i), 10
def records():
    for rid, start, length in rows():
        idle = rng.random() < 0.03
        end = start + datetime.timedelta(seconds=length)
        yield (rid, start.astimezone(utc).isoformat(), end.astimezone(utc).isoformat(), length,
               rng.choice(apps), f"Window {rng.randrange(50)} - a document title", None if idle else rng.choice(clients),
               "idle" if idle else rng.choice(categories), int(idle), int(not idle and rng.random() < 0.04))
with sqlite3.connect(db, timeout=30) as conn:
    conn.executemany("INSERT INTO activities (id, timestamp_start, timestamp_end, duration_seconds, app_name, "
                     "window_title, client_id, category, confidence_score, is_idle, is_meeting, synced) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0.8, ?, ?, 1)", records())
    print("store:", conn.execute("SELECT count(*) FROM activities").fetchone()[0], "rows")
PY
# Connected the way an earlier installation left it; the page moves the token into the keyring.
cat > "$data/tracker-settings.json" <<JSON
{"apiUrl": "http://127.0.0.1:9", "deviceToken": "bench-token"}
JSON

ready=() drawn=() ready_before=() drawn_before=()
for i in $(seq "$runs"); do
  for which in present previous; do
    if [ $which = previous ]; then [ -n "$previous" ] || continue; exe=$previous; else exe=$program; fi
    pid=$(start_program "$exe")
    r=$(wait_for_line page-ready 60)
    d=$(wait_for_line day-draw 5)
    stop "$pid"
    [ -n "$r" ] && [ -n "$d" ] || { echo "run $i ($which): the page did not report its first rows" >&2; cat "$out" >&2; exit 1; }
    echo "  run $i ($which): page ready $r ms, day drawn $d ms ($(awk '{printf "%s%s %s", sep, $1, $2; sep=", "}' "$out"))"
    if [ $which = present ]; then ready+=("$r") drawn+=("$d"); else ready_before+=("$r") drawn_before+=("$d"); fi
  done
done
echo "page ready: $(stats "${ready[@]}") (goal 800)"
echo "day drawn:  $(stats "${drawn[@]}") (goal 250)"
if [ -n "$previous" ]; then
  echo "previous build: page ready $(stats "${ready_before[@]}"), day drawn $(stats "${drawn_before[@]}")"
  awk -v a="$(median "${ready_before[@]}")" -v b="$(median "${ready[@]}")" \
    'BEGIN {printf "page ready: %.2fx the previous build'"'"'s median\n", b / a}'
fi
