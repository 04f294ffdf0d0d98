#!/usr/bin/env bash
# A short demonstration of heapselect: bash demo.sh <folder of the built programs>
set -uo pipefail
bin=${1:?usage: bash demo.sh <bin-dir>}
here=$(cd "$(dirname "$0")" && pwd)
prog="$bin/heapselect"
cd "$here/data"  # the data files are named as a user would type them

# Echoes a command line, runs it, and shows its exit status.
run() {
  echo
  echo "\$ heapselect $*"
  (exec -a heapselect "$prog" "$@" 2>&1)
  echo "[exit status $?]"
}

echo "The data file: n = 12 values, k = 4 of them wanted."
echo "\$ cat sample.txt"
cat sample.txt

echo
echo "The same four largest values by each method: bubble passes (with their"
echo "counter lines), qsort, and a max-heap."
run sample.txt 1
run sample.txt 2
run sample.txt 3

echo
echo "Without a method number the values are read and printed, and no method runs."
run sample.txt

echo
echo "k above n: every method extracts all n values."
echo "\$ cat few.txt"
cat few.txt
run few.txt 3

echo
echo "With no argument the data come from standard input (and no method runs)."
echo "\$ echo '3 2 10 -4 7' | heapselect"
echo '3 2 10 -4 7' | (exec -a heapselect "$prog" 2>&1)
echo "[exit status $?]"

echo
echo "Bad input is one line on standard error, status 1, and nothing on standard output."
run broken.txt 3
run missing.txt 3
run sample.txt 3 extra
