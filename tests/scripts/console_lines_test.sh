#!/usr/bin/env bash
# scripts/console-lines, as scripts/main-job runs it between the updater
# and its log: each line comes out as soon as it has ended, while the
# program still runs (not when its output ends), and a countdown's
# rewritten line becomes one line per change.
set -euo pipefail
cd "$(dirname "$0")/../.."
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A line out before the next is written. The program writes a countdown
# line ended by a carriage return and waits for it in the log before it
# writes on: a filter that holds its input until more comes never gives it
# (the wait is bounded, and only a failure waits).
coproc FILTER { bash scripts/console-lines; }
in=${FILTER[1]}
out=${FILTER[0]}
expect_next() {
  local line=""
  if ! IFS= read -r -t 30 line <&"$out"; then
    fail "\"$1\" did not come out while the program ran"
    return 1
  elif [ "$line" != "$1" ]; then
    fail "came out \"$line\", expected \"$1\""
    return 1
  fi
}
# The same line again shows nothing; the next change shows at once. After
# a first failure the rest is not waited for.
printf 'Downloading MAIN file... [MAIN.BIN]\n' >&"$in"
expect_next 'Downloading MAIN file... [MAIN.BIN]' &&
  printf 'Waiting.  Remaining 2 sec.  \r' >&"$in" &&
  expect_next 'Waiting.  Remaining 2 sec.  ' &&
  printf 'Waiting.  Remaining 2 sec.  \rWaiting.  Remaining 1 sec.  \r' >&"$in" &&
  expect_next 'Waiting.  Remaining 1 sec.  ' || true
exec {in}>&-
wait "$FILTER_PID" || fail "console-lines ended with an error"

# A whole console, from its end: empty lines kept, repeats once, a last
# line without its end.
got=$(printf '%s' $'Start\n\nA 3\rA 3\rA 2\r\n\nDone\nA 2\nA 2\nlast' | bash scripts/console-lines | od -c)
want=$(printf '%s' $'Start\n\nA 3\nA 2\n\n\nDone\nA 2\nlast\n' | od -c)
[ "$got" = "$want" ] || fail "the whole console came out as
$got
expected
$want"

[ "$failures" -eq 0 ] && echo "console-lines: all cases passed"
exit "$failures"
