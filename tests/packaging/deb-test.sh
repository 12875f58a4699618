#!/bin/bash
# deb-test.sh [SOURCE-DIR]: `make deb`, as CI runs it, and the package it
# builds: the build ran the whole suite on the hardened build; lintian finds
# no error and no warning but the one expected; the package, unpacked into
# a scratch root with dpkg -x, holds exactly the files it should, its
# programs stripped (their symbols in kavel-dbgsym) and hardened; and its
# pelorvan writes the demo's nine bulletins byte for byte as the
# development build's does.
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
reference=${KAVEL_REFERENCE:-$src/build/pelorvan}  # make test's pelorvan
work=$(mktemp -d "${TMPDIR:-/tmp}/kavel-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "deb test: $*" >&2; exit 1; }
[[ -x $reference ]] || fail "no $reference to compare with: run make test first"

out=$src/build-deb
make -C "$src" deb JOBS="${JOBS:-4}" >"$work/deb.log" 2>&1 || { tail -n 60 "$work/deb.log"; fail "make deb failed"; }
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$out/kavel_${version}_$arch.deb
dbgsym=$out/kavel-dbgsym_${version}_$arch.deb
[[ -f $deb && -f $dbgsym ]] || fail "make deb made no $deb and $dbgsym"

# The suite ran on the package's build, and passed.
grep -Eq '^100% tests passed, 0 tests failed out of [0-9]{3,}$' "$work/deb.log" ||
  fail "the package's build did not run and pass the suite"

# lintian: no error, and of the warnings only this one (a package made
# outside Debian closes no ITP bug).
lintian --pedantic "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian"; fail "lintian failed"; }
tags=$(grep -E '^[EW]: ' "$work/lintian" || true)
[[ $tags == "W: kavel: initial-upload-closes-no-bugs [usr/share/doc/kavel/changelog.Debian.gz:1]" ]] ||
  fail "lintian:
$(cat "$work/lintian")"

root=$work/root
dpkg -x "$deb" "$root"
expected="usr/bin/kavel 755
usr/bin/pelorvan 755
usr/lib/systemd/system/kavel@.service 644
usr/lib/systemd/system/kavel@.timer 644
usr/libexec/kavel/kavel-nightly 755
usr/share/bash-completion/completions/kavel 644
usr/share/doc/kavel/README.md.gz 644
usr/share/doc/kavel/changelog.Debian.gz 644
usr/share/doc/kavel/copyright 644
usr/share/doc/kavel/examples/CALLS.TPL 644
usr/share/doc/kavel/examples/DLRATIO.TPL 644
usr/share/doc/kavel/examples/DOWNLOAD.TPL 644
usr/share/doc/kavel/examples/KBDOWN.TPL 644
usr/share/doc/kavel/examples/KBRATIO.TPL 644
usr/share/doc/kavel/examples/KBUP.TPL 644
usr/share/doc/kavel/examples/POSTCALL.TPL 644
usr/share/doc/kavel/examples/POSTS.TPL 644
usr/share/doc/kavel/examples/TOPUSERS.CTL 644
usr/share/doc/kavel/examples/UPLOAD.TPL 644
usr/share/doc/kavel/examples/board.txt 644
usr/share/doc/kavel/examples/kavel.logrotate 644
usr/share/doc/kavel/examples/myboard.conf 644
usr/share/man/man1/kavel-board.1.gz 644
usr/share/man/man1/kavel.1.gz 644
usr/share/man/man1/pelorvan.1.gz 644"
actual=$(cd "$root" && find . ! -type d -printf '%P %m\n' | LC_ALL=C sort)
[[ $actual == "$expected" ]] || fail "the package holds:
$actual
expected:
$expected"
[[ -z $(cd "$root" && find . ! -user root -o ! -group root) ]] || fail "a file of the package is not root's"
[[ $(head -n 1 "$root/usr/share/doc/kavel/copyright") == \
   "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "copyright is not in the machine-readable format"
grep -qx '\.IR /usr/share/doc/kavel ,' <(zcat "$root/usr/share/man/man1/pelorvan.1.gz") ||
  fail "pelorvan.1 does not name /usr/share/doc/kavel"
grep -q /usr/local <(zcat "$root"/usr/share/man/man1/*.gz) && fail "a man page names /usr/local"
grep -q '^ExecStart=/usr/libexec/kavel/kavel-nightly %i$' "$root/usr/lib/systemd/system/kavel@.service" ||
  fail "kavel@.service does not start /usr/libexec/kavel/kavel-nightly"
# Never enabled or started by the package: no maintainer script does it.
dpkg-deb -e "$deb" "$work/control"
if grep -lqs 'deb-systemd-helper enable\|systemctl.*start' "$work/control"/{preinst,postinst,prerm,postrm}; then
  fail "a maintainer script enables or starts a unit"
fi
[[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "the programs do not link the system's libc"

# Stripped, with their debug symbols in kavel-dbgsym under their build ids;
# hardened as dpkg-buildflags asks.
dpkg -x "$dbgsym" "$work/dbgsym"
for program in pelorvan kavel; do
  binary=$root/usr/bin/$program
  # Each listing read whole (grep -q would cut readelf off under pipefail).
  sections=$(readelf -S -W "$binary") header=$(readelf -h "$binary") segments=$(readelf -l -W "$binary")
  dynamic=$(readelf -d -W "$binary") symbols=$(readelf --dyn-syms -W "$binary")
  [[ $sections == *.symtab* || $sections == *.debug_info* ]] && fail "$program is not stripped"
  id=$(readelf -n "$binary" | sed -n 's/^ *Build ID: //p')
  [[ -f $work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug ]] || fail "kavel-dbgsym has no symbols of $program"
  [[ $header == *"DYN (Position-Independent Executable file)"* ]] || fail "$program is not PIE"
  [[ $segments == *GNU_RELRO* ]] || fail "$program has no RELRO"
  [[ $dynamic == *BIND_NOW* ]] || fail "$program is not bound immediately"
  [[ $symbols == *__stack_chk_fail* ]] || fail "$program has no stack protector"
  [[ $symbols == *_chk@* ]] || fail "$program has no fortified functions"
done

# The package's programs on the demo board, from its examples: the same
# nine bulletins as the development build's pelorvan, byte for byte.
bin=$root/usr/bin
ex=$root/usr/share/doc/kavel/examples
for build in package reference; do
  drive=$work/$build/C
  mkdir -p "$drive/TG/KAVEL" "$drive/TG/BULLETIN"
  "$bin/kavel" board "$ex/board.txt" "$drive/TG" || fail "kavel board on the example board failed"
  cp "$ex/TOPUSERS.CTL" "$ex"/*.TPL "$drive/TG/KAVEL/"
  program=$bin/pelorvan
  [[ $build == reference ]] && program=$reference
  status=0
  (cd "$drive/TG/KAVEL" && PELORVAN_DRIVE_C=$drive TERM=dumb "$program" TOPUSERS.CTL) \
    >"$work/$build.screen" 2>&1 </dev/null || status=$?
  ((status == 0)) || { cat "$work/$build.screen"; fail "$build pelorvan: status $status"; }
done
[[ $(ls "$work/package/C/TG/BULLETIN" | wc -l) == 9 ]] || fail "the package's pelorvan did not write nine bulletins"
diff -r "$work/reference/C/TG/BULLETIN" "$work/package/C/TG/BULLETIN" >&2 ||
  fail "the package's bulletins differ from the development build's"
cmp -s "$work/reference.screen" "$work/package.screen" || fail "the package's screen differs"
[[ $("$bin/pelorvan" --version) == "pelorvan ${version%-*}" ]] || fail "pelorvan --version"
echo "deb test: $(basename "$deb") built, tested, lintian-clean but for initial-upload-closes-no-bugs, files and bulletins as expected"
