#!/usr/bin/env bash
# A short demonstration of synctrace: bash demo.sh <folder of the built programs> [<pictures folder>]
# Each thread program is piped into synctrace, which checks its trace, sums
# the run up and draws it; the pictures land in the pictures folder, with
# that of a broken trace, whose violation is marked.
set -euo pipefail
bin=$(cd "${1:?usage: demo.sh <bin-dir> [<pictures-dir>]}" && pwd)
pictures=${2:-$(mktemp -d)}
mkdir -p "$pictures"
pictures=$(cd "$pictures" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH="$bin:$PATH"

show() {
  echo "\$ $*"
  bash -c "$*" || echo "(exit status $?)"
  echo
}

cd "$work"
show "boundedbuffer 20 20 20 5000 5000 | synctrace boundedbuffer --counts 20 20 20 5000 5000 --svg $pictures/boundedbuffer.svg"
show "singlelane 3 3 4 | synctrace singlelane --counts 3 3 4 --svg $pictures/singlelane.svg"
printf JIG > LectRed_shared
show "readerswriters 4 3 | synctrace readerswriters --counts 4 3 --start JIG --svg $pictures/readerswriters.svg"

echo "# A trace that breaks an invariant: the first withdrawal taken twice."
show "boundedbuffer 1 1 1 3 3 | sed 2p | synctrace boundedbuffer"
echo "# A longer one, drawn up to its violation: its 200th line left out."
show "boundedbuffer 4 4 8 50 50 | sed 200d | synctrace boundedbuffer --counts 4 4 8 50 50 --svg $pictures/violation.svg"
echo "# Counts that the program itself refuses."
show "synctrace boundedbuffer --counts 1 2 3 2 2 /dev/null"
echo "pictures written to $pictures"
