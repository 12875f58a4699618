#!/bin/bash
# install-test.sh SOURCE-DIR VERSION: `make install` into a DESTDIR, as a
# packager would, from a release build of its own in a temporary
# directory; then the installed programs are run, and `make uninstall`
# must take away every file the install put there.
set -euo pipefail
src=${1:?usage: install-test.sh SOURCE-DIR VERSION}
version=${2:?usage: install-test.sh SOURCE-DIR VERSION}

work=$(mktemp -d "${TMPDIR:-/tmp}/kavel-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
prefix=/usr/local
fail() { echo "install test: $*" >&2; exit 1; }

make -C "$src" --no-print-directory install JOBS=4 RELEASE_BUILD="$work/build" \
  DESTDIR="$root" PREFIX="$prefix" >"$work/install.log" 2>&1 ||
  { tail -n 40 "$work/install.log"; fail "make install failed"; }

# Exactly these files, with these modes, and nothing else.
expected="usr/local/bin/kavel 755
usr/local/bin/mkboard 755
usr/local/bin/pelorvan 755
usr/local/share/doc/kavel/LICENSE 644
usr/local/share/doc/kavel/README.md 644
usr/local/share/man/man1/kavel.1 644
usr/local/share/man/man1/mkboard.1 644
usr/local/share/man/man1/pelorvan.1 644"
actual=$(cd "$root" && find . ! -type d -printf '%P %m\n' | LC_ALL=C sort)
[[ $actual == "$expected" ]] || fail "installed files:
$actual
expected:
$expected"
cmp -s "$src/LICENSE" "$root$prefix/share/doc/kavel/LICENSE" || fail "LICENSE differs"
cmp -s "$src/README.md" "$root$prefix/share/doc/kavel/README.md" || fail "README.md differs"
grep -q "^\.TH PELORVAN 1 \"[0-9-]*\" \"KAVEL $version\"" "$root$prefix/share/man/man1/pelorvan.1" ||
  fail "pelorvan.1 does not carry version $version"
grep -q "^\.TH MKBOARD 1 \"[0-9-]*\" \"KAVEL $version\"" "$root$prefix/share/man/man1/mkboard.1" ||
  fail "mkboard.1 does not carry version $version"

bin=$root$prefix/bin
out=$("$bin/mkboard" --version) || fail "mkboard --version: status $?"
[[ $out == "mkboard (KAVEL) $version" ]] || fail "mkboard --version printed '$out'"
out=$("$bin/kavel" --version) || fail "kavel --version: status $?"
[[ $out == "kavel (KAVEL) $version" ]] || fail "kavel --version printed '$out'"

# The installed programs on the demo board, as a sysop's first run.
drive=$work/demo/C
mkdir -p "$drive/TG/KAVEL" "$drive/TG/BULLETIN"
"$bin/mkboard" "$src/demo/board.txt" "$drive/TG" || fail "mkboard on the demo board failed"
cp "$src"/demo/*.TPL "$src/demo/TOPUSERS.CTL" "$drive/TG/KAVEL/"
status=0
(cd "$drive/TG/KAVEL" && PELORVAN_DRIVE_C="$drive" TERM=dumb "$bin/pelorvan" TOPUSERS.CTL) \
  >"$work/screen" 2>"$work/errors" </dev/null || status=$?
((status == 0)) || { cat "$work/screen" "$work/errors"; fail "pelorvan: status $status"; }
grep -q '^Done\.' "$work/screen" || fail "pelorvan did not say Done."
bulletins=$(cd "$drive/TG/BULLETIN" && ls | tr '\n' ' ')
[[ $bulletins == "TOPCALL.BUL TOPDL.BUL TOPDLR.BUL TOPKBR.BUL TOPKDL.BUL TOPKUL.BUL TOPPCR.BUL TOPPOST.BUL TOPUL.BUL " ]] ||
  fail "bulletins written: $bulletins"
# The best poster's row of TOPPOST.BUL, byte for byte (CP437 0xBA is the
# double vertical line).
printf '|09\272|15 01 |09\272 |14The Sysop                     |09\272|10       1201 |09\272|03       3120 |09\272|03         0.38 |09\272\r\n' \
  >"$work/row"
sed -n 6p "$drive/TG/BULLETIN/TOPPOST.BUL" | cmp -s - "$work/row" ||
  fail "TOPPOST.BUL line 6 is not the best poster's row"

make -C "$src" --no-print-directory uninstall RELEASE_BUILD="$work/build" DESTDIR="$root" \
  >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; fail "make uninstall failed"; }
left=$(cd "$root" && find . ! -type d -printf '%P\n')
[[ -z $left ]] || fail "left after make uninstall: $left"
[[ ! -e $root$prefix/share/doc/kavel ]] || fail "share/doc/kavel left after make uninstall"
