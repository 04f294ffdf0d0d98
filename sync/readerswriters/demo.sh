#!/usr/bin/env bash
# A short demonstration of readerswriters: bash demo.sh <folder of the built programs>
# The program appends to LectRed_shared in its working directory, so every
# run here happens in a scratch directory that is removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:?usage: demo.sh <bin-dir>}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export PATH="$bin:$PATH"

run() {
  echo "\$ $*"
  "$@" || echo "(exit status $?)"
  echo
}

run readerswriters 1
echo "# No file yet: one writer creates it and appends A six times."
run readerswriters 0 1
run cat LectRed_shared; echo
echo "# A second run appends to what is there."
run readerswriters 0 1
run cat LectRed_shared; echo
echo "# Start again from a file holding \"$(cat "$here/demo_start.txt")\": two readers, two writers."
cp "$here/demo_start.txt" LectRed_shared
run readerswriters 2 2
run cat LectRed_shared; echo
echo "# A LectRed_shared that is a directory cannot be opened."
rm LectRed_shared && mkdir LectRed_shared
run readerswriters 1 1
