#!/usr/bin/env bash
# A short demonstration of complexvector: the program itself, which does
# nothing and exits 0, then the example program filling vectors of a few
# capacities from a small file of number pairs.
# Usage: bash demo.sh <folder of the built programs>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:?usage: bash demo.sh <folder of the built programs>}" && pwd)
cd "$here/data"  # so that the commands shown name the data file as a user would

status=0
echo "\$ complexvector"
"$bin/complexvector" || status=$?
echo "(exit status $status)"

if [ ! -x "$bin/complexvector-example" ]; then
  echo "complexvector-example is not in $bin (it is built, not installed); skipping it"
  exit 0
fi
echo
echo "\$ cat pairs.txt"
cat pairs.txt
for capacity in 3 0; do
  echo
  echo "\$ complexvector-example $capacity < pairs.txt"
  "$bin/complexvector-example" "$capacity" <pairs.txt
done
