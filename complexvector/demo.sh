#!/usr/bin/env bash
# A short demonstration of complexvector: the program itself, which does
# nothing and exits 0, then the example program filling vectors of a few
# capacities from a small file of number pairs.
# Usage: bash demo.sh <folder of the built programs>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: bash demo.sh <folder of the built programs>}

show() {
  echo "\$ $*"
  "$@"
}

status=0
show "$bin/complexvector" || status=$?
echo "(exit status $status)"

if [ ! -x "$bin/complexvector-example" ]; then
  echo "complexvector-example is not in $bin (it is built, not installed); skipping it"
  exit 0
fi
echo
show cat "$here/data/pairs.txt"
for capacity in 3 0; do
  echo
  echo "\$ $bin/complexvector-example $capacity < $here/data/pairs.txt"
  "$bin/complexvector-example" "$capacity" <"$here/data/pairs.txt"
done
