#!/usr/bin/env bash
# End-to-end speed of heapselect on 10^7 random values, k = 100, side by
# side with its yardsticks (heapselect_limit, built with the benchmarks):
#   - wall time of `heapselect FILE 3` against a streaming program that
#     parses with a hand-written digit loop, echoes every value with
#     std::to_chars and keeps the k largest in a size-k heap (goal: 1.3 or
#     less);
#   - the method-3 time that heapselect reports against std::make_heap plus
#     k std::pop_heap over the same values, timed over the same span (goal:
#     0.85 or less).
# Each figure is the best of ROUNDS runs, the programs taking turns; standard
# output goes to the null device. The data lives in a temporary directory
# that is removed at the end.
#
# usage: bash end_to_end.sh <bin-dir> [values] [rounds]
set -euo pipefail
bin=${1:?usage: end_to_end.sh <bin-dir> [values] [rounds]}
values=${2:-10000000}
rounds=${3:-7}
for prog in heapselect heapselect_limit; do
  [ -x "$bin/$prog" ] || { echo "end_to_end.sh: no $bin/$prog (build with benchmarks on)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/values.txt
"$bin/heapselect_limit" generate "$values" 100 42 >"$data"
echo "data: $values random values, k = 100, $(($(stat -c %s "$data") / 1000000)) MB"

# Both programs write the same text, the timing line apart.
if ! cmp -s <("$bin/heapselect" "$data" 3 | sed '$d') <("$bin/heapselect_limit" stream "$data" | sed '$d'); then
  echo "end_to_end.sh: heapselect and the streaming yardstick disagree" >&2
  exit 1
fi

# Wall-clock seconds of one run of "$@", output discarded.
wall() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))  # microseconds
}
# The milliseconds on the timing line of one run of "$@".
reported() { "$@" | tail -n 1 | sed 's/^fait en *\([0-9]*\)ms$/\1/'; }
best() { sort -n | head -n 1; }

run_wall=() limit_wall=() run_ms=() std_ms=()
for ((i = 0; i < rounds; i++)); do
  run_wall+=("$(wall "$bin/heapselect" "$data" 3)")
  limit_wall+=("$(wall "$bin/heapselect_limit" stream "$data")")
  run_ms+=("$(reported "$bin/heapselect" "$data" 3)")
  std_ms+=("$(reported "$bin/heapselect_limit" stdheap "$data")")
done
hw=$(printf '%s\n' "${run_wall[@]}" | best)
lw=$(printf '%s\n' "${limit_wall[@]}" | best)
hm=$(printf '%s\n' "${run_ms[@]}" | best)
sm=$(printf '%s\n' "${std_ms[@]}" | best)

awk -v hw="$hw" -v lw="$lw" -v hm="$hm" -v sm="$sm" -v r="$rounds" 'BEGIN {
  printf "best of %d runs\n", r
  printf "heapselect FILE 3, wall        %8.3f s\n", hw / 1e6
  printf "streaming limit, wall          %8.3f s\n", lw / 1e6
  printf "  ratio                        %8.2f   (goal <= 1.30)\n", hw / lw
  printf "method 3, reported             %8d ms\n", hm
  printf "make_heap + k pop_heap         %8d ms\n", sm
  printf "  ratio                        %8.2f   (goal <= 0.85)\n", hm / sm
}'
