#!/usr/bin/env bash
# A short demonstration of syncexplore: bash demo.sh <folder of the built programs>
# It explores the seeded faults built beside the tests, replays one, and
# checks the replayed trace with synctrace.
set -uo pipefail
bin=$(cd "${1:?usage: bash demo.sh <bin-dir>}" && pwd)
export PATH="$bin:$PATH"

# Echoes a command line, runs it, shows its status.
run() {
  echo
  echo "\$ $*"
  "$@" 2>&1
  echo "[exit status $?]"
}

echo "Two threads take two mutexes in opposite orders: no schedule without a"
echo "preemption deadlocks, one with a preemption does."
run syncexplore -j 1 --preemptions 0 lock_order
run syncexplore -j 1 --preemptions 1 lock_order
run syncexplore --replay x4.2 lock_order

echo
echo "The same program written correctly, explored completely at bound 2:"
run syncexplore -j 2 lock_order_fixed

echo
echo "boundedbuffer's driver over a ring whose consumers wait under 'if': the"
echo "checker refutes a trace; the replayed trace shows the violation to synctrace."
run syncexplore -j 1 --preemptions 0 --check boundedbuffer boundedbuffer_if 1 2 1 1 2
echo
echo "\$ syncexplore --replay x3.2.3.1.6.3.5.2 --check boundedbuffer boundedbuffer_if 1 2 1 1 2 2>/dev/null | synctrace boundedbuffer --counts 1 2 1 1 2"
syncexplore --replay x3.2.3.1.6.3.5.2 --check boundedbuffer boundedbuffer_if 1 2 1 1 2 2>/dev/null |
  synctrace boundedbuffer --counts 1 2 1 1 2
echo "[exit status $?]"

echo
echo "The three programs at bound 1, with their checkers:"
run syncexplore -j 2 --preemptions 1 singlelane 1 1 2
run syncexplore -j 2 --preemptions 1 --start AB readerswriters 1 1
