#!/usr/bin/env bash
# The CI entry (.ci/run) and scripts/check-presets on a machine set up by
# hand: copies of .ci/ and scripts/ run with a PATH of their own, where
# dpkg, apt-get, sudo, cmake and ctest are stand-ins that note each call
# and the compilers are there only where a case puts them.
#   - packages missing: the install is the first thing run, before any
#     cmake, and it names every package a clean machine lacks;
#   - packages installed: nothing is installed;
#   - a preset whose compiler is missing (fuzz, windows) is skipped and said
#     so, and configured where its compiler is there.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A tree with the entry and the scripts, run from a clean state.
tree="$work/tree"
mkdir -p "$tree"
cp -r "$source_dir/.ci" "$source_dir/scripts" "$tree/"

# The tools the scripts use, as the machine has them; nothing else.
tools="$work/tools"
mkdir -p "$tools"
for tool in bash cat dirname id mkdir nproc sed tail tee awk sort; do
  ln -s "$(command -v "$tool")" "$tools/$tool"
done
log="$work/calls.log"
stub() {  # name, body (after the call is noted)
  printf '#!%s\necho "%s $*" >>"%s"\n%s\n' "$(command -v bash)" "$1" "$log" "$2" >"$tools/$1"
  chmod +x "$tools/$1"
}
# dpkg answers as DPKG_ANSWER says: "installed" or "not installed".
stub dpkg '[ "$DPKG_ANSWER" = installed ] || { echo "dpkg-query: package '\''${2:-}'\'' is not installed" >&2; exit 1; }'
stub apt-get ':'
stub sudo 'exec "$@"'
stub cmake "case \"\$1\" in
  --list-presets=configure)
    printf 'Available configure presets:\n\n'
    for p in default asan ci fuzz coverage windows; do printf '  \"%s\" - %s\n' \"\$p\" \"\$p\"; done ;;
  --preset) mkdir -p \"build/\$2\" ;;
esac"
stub ctest 'echo "100% tests passed, 0 tests failed out of 3"'

run() {  # dpkg's answer, then the command and its arguments; output in $work/out
  : >"$log"
  set +e
  DPKG_ANSWER="$1" PATH="$tools" "${@:2}" >"$work/out" 2>&1
  status=$?
  set -e
  rm -rf "$tree/build"
}
# The calls that install or build, in their order (dpkg's questions left out).
calls() { grep -E '^(apt-get|cmake|ctest) ' "$log" || true; }
first_cmake_line() { calls | grep -n '^cmake ' | head -n 1 | cut -d: -f1; }

# Packages missing: the install comes first, names what building needs, and
# the run goes on to the presets and the tests.
run "not installed" bash "$tree/.ci/run"
[ "$status" -eq 0 ] || fail "with the packages missing .ci/run ended with $status: $(tail -n 5 "$work/out")"
[ "$(calls | head -n 1)" = "apt-get update -q" ] || fail "the first call was \"$(calls | head -n 1)\", not the package list's update"
install_line="$(calls | sed -n 2p)"
case "$install_line" in
  apt-get\ install\ *)
    for package in cmake ninja-build g++ libgtest-dev liblcms2-dev libpng-dev g++-mingw-w64-i686-posix clang-14 gcc-arm-none-eabi; do
      case " $install_line " in *" $package "*) ;; *) fail "the install did not name $package" ;; esac
    done ;;
  *) fail "the second call was \"$install_line\", not the install" ;;
esac
[ -n "$(first_cmake_line)" ] && [ "$(first_cmake_line)" -gt 2 ] || fail "cmake was called before the install, or not at all: $(calls)"
tail -n 1 "$work/out" | grep -qx 'tests: 3 passed, 0 failed' || fail "the run did not end with the tests' count: $(tail -n 1 "$work/out")"

# Packages installed: nothing is installed, and cmake is the first call.
run installed bash "$tree/.ci/run"
[ "$status" -eq 0 ] || fail "with the packages installed .ci/run ended with $status"
! grep -q '^apt-get ' "$log" || fail "with the packages installed, apt-get was called: $(grep '^apt-get ' "$log")"
[ "$(first_cmake_line)" = 1 ] || fail "with the packages installed, the first call was \"$(calls | head -n 1)\""

# check-presets alone: each preset's own compiler, missing and then there.
preset_cases=(
  # preset   its compiler
  "fuzz      clang++-14"
  "windows   i686-w64-mingw32-g++-posix"
)
run installed bash "$tree/scripts/check-presets"
[ "$status" -eq 0 ] || fail "check-presets without the compilers ended with $status: $(cat "$work/out")"
for row in "${preset_cases[@]}"; do
  read -r preset compiler <<<"$row"
  grep -qx "== $preset: skipped (no $compiler)" "$work/out" || fail "without $compiler, $preset was not said skipped: $(cat "$work/out")"
  ! grep -q "^cmake --preset $preset\$" "$log" || fail "without $compiler, $preset was configured"
done
for preset in default asan coverage; do
  grep -q "^cmake --preset $preset\$" "$log" || fail "$preset was not configured"
done
for row in "${preset_cases[@]}"; do
  read -r preset compiler <<<"$row"
  stub "$compiler" ':'
done
run installed bash "$tree/scripts/check-presets"
for row in "${preset_cases[@]}"; do
  read -r preset compiler <<<"$row"
  grep -q "^cmake --preset $preset\$" "$log" || fail "with $compiler there, $preset was not configured: $(cat "$work/out")"
done

[ "$failures" -eq 0 ] && echo "ci run and preset check: all cases passed"
exit "$failures"
