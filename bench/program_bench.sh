# Sourced by the benchmark scripts that start the real program on a private desktop: finding the
# program, ending it, and the figures printed over several runs.

# program_at PATH: PATH made absolute; exits the script when no program is there.
program_at() {
  local path
  path=$(realpath "$1")
  [ -x "$path" ] || { echo "no program at $path (build it first)" >&2; exit 1; }
  echo "$path"
}

stop() {  # the program is not our child (it runs under a subshell): poll until it is gone
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 200); do [ -e "/proc/$1" ] || return 0; sleep 0.05; done
  kill -9 "$1" 2>/dev/null || true
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "median %d ms, worst %d ms", a[int((NR+1)/2)], a[NR]}'; }
