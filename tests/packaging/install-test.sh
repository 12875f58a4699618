#!/bin/bash
# install-test.sh SOURCE-DIR VERSION: `make install` into a DESTDIR, as a
# packager would, from a release build of its own in a temporary
# directory: exactly the files it should install, the installed programs
# run on the demo board as the examples have it, the nightly units checked
# by systemd-analyze (where it is installed) and their run tried; then
# `make uninstall` takes away every file of that install and only those,
# with one record for each DESTDIR and PREFIX, and fails loudly when there
# is nothing left to remove.
set -euo pipefail
src=${1:?usage: install-test.sh SOURCE-DIR VERSION}
version=${2:?usage: install-test.sh SOURCE-DIR VERSION}

work=$(mktemp -d "${TMPDIR:-/tmp}/kavel-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
prefix=/usr/local
fail() { echo "install test: $*" >&2; exit 1; }
install_into() {  # DESTDIR PREFIX
  make -C "$src" install JOBS=4 RELEASE_BUILD="$work/build" DESTDIR="$1" PREFIX="$2" \
    >"$work/install.log" 2>&1 || { tail -n 40 "$work/install.log"; fail "make install PREFIX=$2 failed"; }
}
uninstall_from() {  # DESTDIR PREFIX: its status, its messages in $work/uninstall.log
  make -C "$src" uninstall RELEASE_BUILD="$work/build" DESTDIR="$1" PREFIX="$2" >"$work/uninstall.log" 2>&1
}

install_into "$root" "$prefix"
grep -Eq 'make\[[0-9]+\]: (Entering|Leaving) directory' "$work/install.log" && fail "make install printed the sub-makes' directories"

# Exactly these files, with these modes, and nothing else.
expected="usr/local/bin/kavel 755
usr/local/bin/pelorvan 755
usr/local/lib/systemd/system/kavel@.service 644
usr/local/lib/systemd/system/kavel@.timer 644
usr/local/libexec/kavel/kavel-nightly 755
usr/local/share/bash-completion/completions/kavel 644
usr/local/share/doc/kavel/LICENSE 644
usr/local/share/doc/kavel/README.md 644
usr/local/share/doc/kavel/examples/CALLS.TPL 644
usr/local/share/doc/kavel/examples/DLRATIO.TPL 644
usr/local/share/doc/kavel/examples/DOWNLOAD.TPL 644
usr/local/share/doc/kavel/examples/KBDOWN.TPL 644
usr/local/share/doc/kavel/examples/KBRATIO.TPL 644
usr/local/share/doc/kavel/examples/KBUP.TPL 644
usr/local/share/doc/kavel/examples/POSTCALL.TPL 644
usr/local/share/doc/kavel/examples/POSTS.TPL 644
usr/local/share/doc/kavel/examples/TOPUSERS.CTL 644
usr/local/share/doc/kavel/examples/UPLOAD.TPL 644
usr/local/share/doc/kavel/examples/board.txt 644
usr/local/share/doc/kavel/examples/kavel.logrotate 644
usr/local/share/doc/kavel/examples/myboard.conf 644
usr/local/share/man/man1/kavel-board.1 644
usr/local/share/man/man1/kavel.1 644
usr/local/share/man/man1/pelorvan.1 644"
actual=$(cd "$root" && find . ! -type d -printf '%P %m\n' | LC_ALL=C sort)
[[ $actual == "$expected" ]] || fail "installed files:
$actual
expected:
$expected"
doc=$root$prefix/share/doc/kavel
cmp -s "$src/LICENSE" "$doc/LICENSE" || fail "LICENSE differs"
cmp -s "$src/README.md" "$doc/README.md" || fail "README.md differs"
cmp -s "$src/demo/POSTS.TPL" "$doc/examples/POSTS.TPL" || fail "the example POSTS.TPL differs"
for page in pelorvan kavel kavel-board; do
  upper=$(tr a-z A-Z <<<"$page")
  grep -q "^\.TH $upper 1 \"[0-9-]*\" \"KAVEL $version\"" "$root$prefix/share/man/man1/$page.1" ||
    fail "$page.1 does not carry version $version"
done
# The pages name the installed documentation, not another prefix's.
grep -q "/usr/local/share/doc/kavel" "$root$prefix/share/man/man1/pelorvan.1" ||
  fail "pelorvan.1 does not name /usr/local/share/doc/kavel"
grep -q "ExecStart=/usr/local/libexec/kavel/kavel-nightly %i" "$root$prefix/lib/systemd/system/kavel@.service" ||
  fail "kavel@.service does not start the installed kavel-nightly"

bin=$root$prefix/bin
out=$("$bin/kavel" --version) || fail "kavel --version: status $?"
[[ $out == "kavel (KAVEL) $version" ]] || fail "kavel --version printed '$out'"
out=$("$bin/pelorvan" --version) || fail "pelorvan --version: status $?"
[[ $out == "pelorvan $version" ]] || fail "pelorvan --version printed '$out'"

# The example of kavel-board(1), as it stands in the page, with the staged
# install on PATH and HOME in the test's directory: the demo board written,
# ranked and one bulletin shown.
example=$(MANWIDTH=200 man -l "$root$prefix/share/man/man1/kavel-board.1" 2>/dev/null |
          sed -n '/^ *ex=/,/^ *kavel show/p' | sed 's/^ *//')
[[ $(wc -l <<<"$example") == 8 ]] || fail "the example of kavel-board(1) is not the eight lines expected:
$example"
mkdir -p "$work/home"
(export HOME=$work/home PATH=$bin:$PATH TERM=dumb
 eval "$(sed "s|^ex=|ex=$root|" <<<"$example")") >"$work/example.out" 2>&1 </dev/null ||
  { cat "$work/example.out"; fail "the example of kavel-board(1) failed"; }
drive=$work/home/try/c
grep -q '^Done\.' "$work/example.out" || fail "pelorvan did not say Done. in the example"
grep -q 'Top Ten Posters' "$work/example.out" || fail "kavel show did not show TOPPOST.BUL in the example"
bulletins=$(cd "$drive/TG/BULLETIN" && ls | tr '\n' ' ')
[[ $bulletins == "TOPCALL.BUL TOPDL.BUL TOPDLR.BUL TOPKBR.BUL TOPKDL.BUL TOPKUL.BUL TOPPCR.BUL TOPPOST.BUL TOPUL.BUL " ]] ||
  fail "bulletins written: $bulletins"
# The best poster's row of TOPPOST.BUL, byte for byte (CP437 0xBA is the
# double vertical line).
printf '|09\272|15 01 |09\272 |14The Sysop                     |09\272|10       1201 |09\272|03       3120 |09\272|03         0.38 |09\272\r\n' \
  >"$work/row"
sed -n 6p "$drive/TG/BULLETIN/TOPPOST.BUL" | cmp -s - "$work/row" ||
  fail "TOPPOST.BUL line 6 is not the best poster's row"

# The units, as systemd reads them, in a scratch root holding the install
# and the system's own targets; any message fails.
units=$root$prefix/lib/systemd/system
if command -v systemd-analyze >/dev/null 2>&1; then
  vroot=$work/verify
  mkdir -p "$vroot/usr/lib/systemd/system"
  cp -a "$root/." "$vroot/"
  for dir in /lib/systemd/system /usr/lib/systemd/system; do
    [ -d "$dir" ] && find "$dir" -maxdepth 1 -type f \( -name '*.target' -o -name '*.slice' \) \
      -exec cp -n {} "$vroot/usr/lib/systemd/system/" \;
  done
  messages=$(MANPATH=$vroot$prefix/share/man systemd-analyze verify --root="$vroot" \
               "$vroot$prefix/lib/systemd/system/kavel@.service" "$vroot$prefix/lib/systemd/system/kavel@.timer" 2>&1) ||
    fail "systemd-analyze verify: $messages"
  [[ -z $messages ]] || fail "systemd-analyze verify: $messages"
else
  echo "install test: systemd-analyze is not installed: the units are not verified"
fi

# The unit's run, as kavel@try.service makes it: the example configuration
# with this board's values, read as systemd reads it (simple NAME=VALUE
# lines read the same by sh), then kavel-nightly.
nightly=$root$prefix/libexec/kavel/kavel-nightly
sed -e "s|^KAVEL_USER=.*|KAVEL_USER=$(id -un)|" -e "s|^KAVEL_DIR=.*|KAVEL_DIR=$drive/TG/KAVEL|" \
    -e "s|^PELORVAN_DRIVE_C=.*|PELORVAN_DRIVE_C=$drive|" "$doc/examples/myboard.conf" >"$work/try.conf"
grep -q '^KAVEL_CONTROL=TOPUSERS.CTL$' "$work/try.conf" || fail "myboard.conf names no TOPUSERS.CTL"
rm "$drive/TG/BULLETIN/"*
status=0
(set -a; . "$work/try.conf"; set +a; KAVEL_PELORVAN=$bin/pelorvan TERM=dumb "$nightly" try) \
  >"$work/nightly.out" 2>&1 </dev/null || status=$?
((status == 0)) || { cat "$work/nightly.out"; fail "kavel-nightly: status $status"; }
grep -q '^Done\.' "$work/nightly.out" || fail "kavel-nightly: pelorvan did not say Done."
[[ -s $drive/TG/BULLETIN/TOPPOST.BUL ]] || fail "kavel-nightly wrote no TOPPOST.BUL"
status=0
out=$(env -i PATH="$PATH" KAVEL_DIR=/ KAVEL_CONTROL=X "$nightly" try 2>&1) || status=$?
[[ $status == 2 && $out == "kavel-nightly: KAVEL_USER is not set in /etc/kavel/try.conf" ]] ||
  fail "kavel-nightly without KAVEL_USER: status $status, '$out'"
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  # As root it becomes KAVEL_USER: the bulletins are that user's.
  chmod -R a+rwX "$work/home" && chmod a+x "$work"
  status=0
  (set -a; . "$work/try.conf"; set +a; KAVEL_USER=nobody KAVEL_PELORVAN=$bin/pelorvan TERM=dumb "$nightly" try) \
    >"$work/nightly.out" 2>&1 </dev/null || status=$?
  ((status == 0)) || { cat "$work/nightly.out"; fail "kavel-nightly as nobody: status $status"; }
  owner=$(stat -c %U "$drive/TG/BULLETIN/TOPPOST.BUL")
  [[ $owner == nobody ]] || fail "kavel-nightly as nobody: TOPPOST.BUL belongs to $owner"
fi

# A second install, of another prefix into the same DESTDIR, keeps its own
# record: each uninstall removes its own files.
install_into "$root" /opt/kavel
[[ -x $root/opt/kavel/bin/pelorvan && -x $root/usr/local/bin/pelorvan ]] || fail "the two installs are not both there"
grep -q "^ExecStart=/opt/kavel/libexec/kavel/kavel-nightly %i$" "$root/opt/kavel/lib/systemd/system/kavel@.service" ||
  fail "the install of /opt/kavel has no kavel@.service of its own"
grep -q "^ExecStart=/usr/local/libexec/kavel/kavel-nightly %i$" "$root/usr/local/lib/systemd/system/kavel@.service" ||
  fail "the install of /opt/kavel changed the kavel@.service of /usr/local"
uninstall_from "$root" "$prefix" || { cat "$work/uninstall.log"; fail "make uninstall PREFIX=$prefix failed"; }
left=$(cd "$root" && find usr ! -type d -printf '%P\n')
[[ -z $left ]] || fail "left after make uninstall: $left"
[[ ! -e $root$prefix/share/doc/kavel && ! -e $root$prefix/libexec/kavel ]] ||
  fail "share/doc/kavel or libexec/kavel left after make uninstall"
[[ -x $root/opt/kavel/bin/pelorvan ]] || fail "make uninstall PREFIX=$prefix removed the /opt/kavel install"
# Again: nothing of it is recorded any more.
if uninstall_from "$root" "$prefix"; then fail "a second make uninstall PREFIX=$prefix succeeded"; fi
grep -q "^uninstall: nothing was installed with PREFIX=$prefix DESTDIR=$root" "$work/uninstall.log" ||
  fail "a second make uninstall said: $(cat "$work/uninstall.log")"
# The files gone by other means: it says that nothing was there, and fails.
rm -rf "${root:?}/opt"
if uninstall_from "$root" /opt/kavel; then fail "make uninstall of files already gone succeeded"; fi
grep -q "^uninstall: none of the 24 files installed with PREFIX=/opt/kavel DESTDIR=$root is there: nothing removed" \
  "$work/uninstall.log" || fail "make uninstall of files already gone said: $(cat "$work/uninstall.log")"
echo "install test: passed"
