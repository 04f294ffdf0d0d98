#!/usr/bin/env bash
# synctrace's speed on the trace of boundedbuffer 20 20 20 100000 100000 (4
# million lines), measured side by side: checking the saved trace against
# `wc -l` on the same file, then piping the run into synctrace against the
# run alone (and against the run piped into cat, the pipe's own cost). Each pair alternates its two commands; the medians are printed.
#
#   bash bench.sh <folder of the built programs> [pairs]
set -euo pipefail
bin=$(cd "${1:?usage: bench.sh <bin-dir> [pairs]}" && pwd)
pairs=${2:-5}
counts=(20 20 20 100000 100000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trace=$work/trace.txt
"$bin/boundedbuffer" "${counts[@]}" >"$trace"

# Seconds taken by the command line given, run by bash.
seconds() {
  local start end
  start=$(date +%s.%N)
  bash -c "$1" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs the two command lines alternately; prints both medians and their ratio.
side_by_side() {
  local a=() b=()
  for ((i = 0; i < pairs; i++)); do
    a+=("$(seconds "$1")")
    b+=("$(seconds "$2")")
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  printf '  %-70s median %.3f s\n  %-70s median %.3f s\n  ratio %.2f\n' \
    "$1" "$ma" "$2" "$mb" "$(echo "$mb / $ma" | bc -l)"
}

echo "load: $(uptime)"
echo "checking the saved trace ($(wc -l <"$trace") lines):"
side_by_side "wc -l $trace" "$bin/synctrace boundedbuffer --counts ${counts[*]} $trace"
echo "the run, alone and piped into synctrace:"
side_by_side "$bin/boundedbuffer ${counts[*]} >/dev/null" \
  "$bin/boundedbuffer ${counts[*]} | $bin/synctrace boundedbuffer --counts ${counts[*]}"
echo "the pipe's own share: the run piped into cat, and into synctrace:"
side_by_side "$bin/boundedbuffer ${counts[*]} | cat >/dev/null" \
  "$bin/boundedbuffer ${counts[*]} | $bin/synctrace boundedbuffer --counts ${counts[*]}"
