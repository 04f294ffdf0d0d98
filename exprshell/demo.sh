#!/usr/bin/env bash
# A short session of exprshell: results shown and hidden, variables kept from
# one expression to the next, errors that do not stop the run, and the words
# after "end" left unread.
# Usage: bash demo.sh <folder of the built programs>
set -euo pipefail
bin=${1:?usage: bash demo.sh <bin-dir>}

session=$(
  cat <<'INPUT'
r=2.5; pi=3.1415927;
area=pi*r^2 2^3^2 -2^2 0.1+0.2
max(1,sqrt(16),r)   7%3 1/0
2+*3 unknown*2 log(-1)
end ignored words
INPUT
)

echo "\$ exprshell 2>&1 <<'INPUT'"
echo "$session"
echo "INPUT"
status=0
"$bin/exprshell" 2>&1 <<<"$session" || status=$?
echo "(exit status $status)"
