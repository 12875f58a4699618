#!/bin/bash
# fresh-clone-demo.sh [SOURCE-DIR]: `make demo` in a fresh clone of the
# committed tree, as a sysop's first command, must build the programs
# alone and run the demo without GoogleTest: the configure never looks for
# it, no test program is built, and nothing is compiled or linked with it.
# CI runs this (.ci/run); it takes the time of a release build.
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d "${TMPDIR:-/tmp}/kavel-clone.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "fresh clone demo: $*" >&2; exit 1; }

git clone -q --no-hardlinks "$src" "$work/kavel"
cd "$work/kavel"
start=$SECONDS
make demo JOBS="${JOBS:-4}" >"$work/demo.log" 2>&1 || { tail -n 40 "$work/demo.log"; fail "make demo failed"; }
seconds=$((SECONDS - start))

build=build-release
[[ -x $build/pelorvan && -x $build/mkboard && -x $build/kavel ]] || fail "pelorvan, mkboard or kavel was not built"
[[ ! -e build ]] || fail "make demo made the development build too"
if grep -i 'gtest' "$build/CMakeCache.txt" "$build/compile_commands.json" >&2; then
  fail "the demo build looked for or used GoogleTest"
fi
grep -rqi 'gtest' "$build"/CMakeFiles/*.dir/link.txt 2>/dev/null && fail "a program links GoogleTest"
programs=$(find "$build" -maxdepth 1 -type f -perm -u+x -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
[[ $programs == "kavel mkboard pelorvan " ]] || fail "programs built: $programs"
grep -q '^Done\.' "$work/demo.log" || fail "the demo run did not say Done."
grep -Eq '(Entering|Leaving) directory' "$work/demo.log" && fail "make demo printed the sub-makes' directories"
grep -q 'warning:' "$work/demo.log" && fail "make demo printed a compiler warning"
[[ -s $build/demo/C/TG/BULLETIN/TOPPOST.BUL ]] || fail "the demo wrote no TOPPOST.BUL"
grep -q 'Top Ten Posters' "$work/demo.log" || fail "the demo did not show TOPPOST.BUL through kavel show"
echo "fresh clone: make demo built pelorvan, mkboard and kavel alone and ran the demo in ${seconds} s"
