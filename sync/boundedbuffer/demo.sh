#!/usr/bin/env bash
# A short demonstration of boundedbuffer: bash demo.sh <folder of the built programs>
set -uo pipefail
bin=${1:?usage: bash demo.sh <bin-dir>}
prog="$bin/boundedbuffer"

# Echoes a command line, runs it, and shows its exit status.
run() {
  echo
  echo "\$ boundedbuffer $*"
  # Under its own name, as a user would type it; errors shown in place.
  (exec -a boundedbuffer "$prog" "$@" 2>&1)
  echo "[exit status $?]"
}

echo "One producer, one consumer, one slot, three messages each: deposits and"
echo "withdrawals strictly alternate."
run 1 1 1 3 3

echo
echo "Two producers (T0 for even ones, T1 for odd ones), two consumers, three slots."
run 2 2 3 2 2

echo
echo "Two producers of 3 messages, one consumer of 4, five slots: two messages stay in the ring."
run 2 1 5 4 3

echo
echo "Counts are clamped to 20: 25 producers of one message each start 20 of them."
echo "\$ boundedbuffer 25 0 50 0 1 | wc -l"
"$prog" 25 0 50 0 1 | wc -l

echo
echo "Counts with which the run could never end are refused before any thread starts."
run 1 2 3 2 2
run 2 1 3 1 3
run 1 1 0 1 1

echo
echo "All five counts are required."
run 1 1 1 3
