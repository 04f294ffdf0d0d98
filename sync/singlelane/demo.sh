#!/usr/bin/env bash
# A short demonstration of singlelane: bash demo.sh <folder of the built programs>
# The program reads no file and writes none; every run traces on standard output.
set -uo pipefail
bin=$(cd "${1:?usage: bash demo.sh <bin-dir>}" && pwd)
prog="$bin/singlelane"

# Echoes a command line, runs it under the program's own name, shows its status.
run() {
  echo
  echo "\$ singlelane $*"
  (exec -a singlelane "$prog" "$@" 2>&1)
  echo "[exit status $?]"
}

echo "Three counts are required: vehicles of direction 0, of direction 1, passages."
run 1 2

echo
echo "No vehicle: only the closing line."
run 0 0 5

echo
echo "No passage: each vehicle (named by its thread identifier) only ends."
run 2 1 0

echo
echo "One vehicle each way, two passages each. The monitor's lines (count before"
echo "entry, count after, then sens and the vehicle's direction) show one direction"
echo "at a time on the section."
run 1 1 2

echo
echo "Two vehicles each way, one passage: the monitor's lines alone."
echo "\$ singlelane 2 2 1 | grep -E 'nbVoit|sens, monSens'"
"$prog" 2 2 1 | grep -E 'nbVoit|sens, monSens'

echo
echo "Counts are clamped to 20, 20 and 30: 25 3 40 starts 23 vehicles of 30 passages."
echo "\$ singlelane 25 3 40 | grep -c termine"
"$prog" 25 3 40 | grep -c termine
echo "\$ singlelane 25 3 40 | grep -c 'rentre sur la VU'"
"$prog" 25 3 40 | grep -c 'rentre sur la VU'
