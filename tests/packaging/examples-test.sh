#!/bin/bash
# examples-test.sh SOURCE-DIR: the shell examples of the README and of the
# man pages, taken from the files and run as they are written: `make
# install` as root into /usr/local from a clone of the committed tree, the
# example board in /home/bbs/dos/c as the examples have it, the cron line in
# cron's environment, the kavel commands, the copies into /etc. It runs in
# a mount namespace of its own (unshare -m) with /usr/local, /home and the
# /etc directories the examples write on empty tmpfs, so the host's are
# never touched; without root or unshare it is skipped (status 77).
# The examples that need a running systemd (systemctl, journalctl) or an
# editor are only checked for what they name.
set -euo pipefail
src=${1:?usage: examples-test.sh SOURCE-DIR}
if [[ ${KAVEL_EXAMPLES_INSIDE:-} != 1 ]]; then
  [[ $(id -u) == 0 ]] || { echo "examples test: needs root (make install into /usr/local)"; exit 77; }
  unshare -m true 2>/dev/null || { echo "examples test: no mount namespace (unshare -m)"; exit 77; }
  exec env KAVEL_EXAMPLES_INSIDE=1 unshare -m --propagation private bash "$0" "$@"
fi
for dir in /usr/local /home /etc/kavel /etc/logrotate.d; do
  mkdir -p "$dir"
  mount -t tmpfs kavel-examples "$dir"
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kavel-examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "examples test: $*" >&2; exit 1; }

# The indented blocks of a Markdown file, each as "@@" and its lines
# (indent removed, comments after "  # " removed).
blocks() {
  awk 'BEGIN { prev = "" }
       /^    / { if (!inblock && prev == "") { print "@@"; inblock = 1 }
               if (inblock) { line = substr($0, 5); sub(/  +# .*$/, "", line); print line } ; prev = $0; next }
       { inblock = 0; prev = $0 }' "$1"
}
# The block whose first line starts with $2.
block() { blocks "$1" | awk -v first="$2" '/^@@$/ { on = 0; start = 1; next }
  start { on = index($0, first) == 1; start = 0 } on'; }
# The example blocks of a man page (.EX/.EE or .nf/.fi), formatted by man.
man_blocks() {
  MANWIDTH=300 man -l "$1" 2>/dev/null | awk '/^EXAMPLES/ { on = 1; next } /^[A-Z]/ { on = 0 } on'
}

readme=$src/README.md
git clone -q --no-hardlinks "$src" "$work/kavel"
cd "$work/kavel"
# README, Install: the first line, as root, into /usr/local.
[[ $(block "$readme" "make install" | head -n 1) == "make install" ]] || fail "the README's install block changed"
make install JOBS="${JOBS:-4}" >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log"; fail "make install"; }
[[ -x /usr/local/bin/pelorvan && -x /usr/local/bin/kavel ]] || fail "make install put no programs in /usr/local/bin"
ex=/usr/local/share/doc/kavel/examples

# The example board, as the README's paths have it.
mkdir -p /home/bbs/dos/c/TG/KAVEL /home/bbs/dos/c/TG/BULLETIN
/usr/local/bin/kavel board "$ex/board.txt" /home/bbs/dos/c/TG
cp "$ex/TOPUSERS.CTL" "$ex"/*.TPL /home/bbs/dos/c/TG/KAVEL/

# The cron lines of the README and of pelorvan(1), in cron's environment
# (PATH=/usr/bin:/bin, /bin/sh), each run twice: two dated nights in the log.
cron_readme=$(grep -m1 '^    15 4 \* \* \*' "$readme" | sed 's/^    15 4 \* \* \*  //')
cron_man=$(man_blocks /usr/local/share/man/man1/pelorvan.1 | grep -m1 '15 4 \* \* \*' | sed 's/^ *15 4 \* \* \*  //')
[[ -n $cron_readme && -n $cron_man ]] || fail "no cron line found"
for line in "$cron_readme" "$cron_man"; do
  rm -f /home/bbs/dos/c/TG/KAVEL/kavel.log
  for night in 1 2; do
    env -i PATH=/usr/bin:/bin HOME=/home/bbs SHELL=/bin/sh /bin/sh -c "$line" || fail "the cron line failed: $line"
  done
  log=/home/bbs/dos/c/TG/KAVEL/kavel.log
  [[ $(grep -c '^Done\.' "$log") == 2 ]] || fail "kavel.log of '$line' does not hold two nights: $(cat "$log")"
  [[ $(grep -cE '^[A-Z][a-z]{2} [A-Z][a-z]{2} ' "$log") == 2 ]] || fail "kavel.log has no date before each night"
done
[[ -s /home/bbs/dos/c/TG/BULLETIN/TOPPOST.BUL ]] || fail "the cron line wrote no TOPPOST.BUL"

# README: the logrotate snippet and the timer's configuration, copied as
# written (systemctl and the editor need a running system and a person).
bash -ec "$(block "$readme" "cp /usr/local/share/doc/kavel/examples/kavel.logrotate")" || fail "the logrotate copy"
cmp -s "$ex/kavel.logrotate" /etc/logrotate.d/kavel || fail "the logrotate snippet was not copied"
block "$readme" "mkdir -p /etc/kavel" | grep -v '^editor \|^systemctl ' >"$work/timer.sh"
sh -e "$work/timer.sh" || fail "the timer's set-up failed"
cmp -s "$ex/myboard.conf" /etc/kavel/myboard.conf || fail "myboard.conf was not copied"
man_blocks /usr/local/share/man/man1/pelorvan.1 | sed 's/^ *//' | grep -E '^(mkdir|cp) ' >"$work/timer-man.sh"
[[ $(wc -l <"$work/timer-man.sh") == 2 ]] || fail "pelorvan(1) has not the two lines of the timer's set-up"
rm -rf /etc/kavel/*
sh -e "$work/timer-man.sh" && cmp -s "$ex/myboard.conf" /etc/kavel/myboard.conf || fail "pelorvan(1)'s timer set-up"
# The units name what the configuration holds.
for key in KAVEL_USER KAVEL_DIR KAVEL_CONTROL PELORVAN_DRIVE_C; do
  grep -q "^$key=" /etc/kavel/myboard.conf || fail "myboard.conf has no $key"
done
[[ $(grep '^KAVEL_DIR=' /etc/kavel/myboard.conf) == KAVEL_DIR=/home/bbs/dos/c/TG/KAVEL ]] ||
  fail "myboard.conf's KAVEL_DIR is not the README's directory"

# README: kavel's commands, and pelorvan(1)'s and kavel(1)'s, as written.
export TERM=dumb
bash -ec "$(block "$readme" "cd /home/bbs/dos/c/TG/KAVEL")" >"$work/kavel.out" 2>&1 ||
  { cat "$work/kavel.out"; fail "the README's kavel commands failed"; }
grep -q '^No problems found\.$' "$work/kavel.out" || fail "kavel check found problems on the example board"
grep -q 'Top Ten Posters' "$work/kavel.out" || fail "kavel show did not show TOPPOST.BUL"
grep -q '^User #2: Annie Wright$' "$work/kavel.out" || fail "kavel why did not find Annie Wright"
[[ -s /tmp/try/C/TG/DATA/USERS.DAT ]] || fail "kavel board wrote no board into /tmp/try/C/TG"
rm -rf /tmp/try
line=$(man_blocks /usr/local/share/man/man1/pelorvan.1 | sed 's/^ *//' | grep '^PELORVAN_DRIVE_C=.* kavel show ')
(cd /tmp && bash -ec "$line") >"$work/show.out" 2>&1 || { cat "$work/show.out"; fail "pelorvan(1)'s kavel show failed"; }
grep -q 'Top Ten Posters' "$work/show.out" || fail "pelorvan(1)'s kavel show showed no TOPPOST.BUL"
man_blocks /usr/local/share/man/man1/kavel.1 | sed -n 's/^ *\(kavel .*\)/\1/p' >"$work/kavel-man.sh"
[[ $(wc -l <"$work/kavel-man.sh") == 4 ]] || fail "kavel(1) has not its four examples: $(cat "$work/kavel-man.sh")"
(cd /home/bbs/dos/c/TG/KAVEL && export PELORVAN_DRIVE_C=/home/bbs/dos/c && sh -e "$work/kavel-man.sh") \
  >"$work/kavel-man.out" 2>&1 || { cat "$work/kavel-man.out"; fail "kavel(1)'s examples failed"; }
grep -q '<html' /home/bbs/dos/c/TG/KAVEL/top.html || fail "kavel(1)'s kavel show --format=html wrote no page"
[[ -s /home/bbs/dos/c/TG/KAVEL/try/C/TG/CONFIG.TG ]] || fail "kavel(1)'s kavel board wrote no board"

# README: the board of kavel board, ranked in $HOME/try/c.
mkdir -p "$work/home"
HOME=$work/home bash -ec "$(block "$readme" "ex=/usr/local/share/doc/kavel/examples")" \
  >"$work/board.out" 2>&1 || { cat "$work/board.out"; fail "the README's kavel board example failed"; }
grep -q 'Top Ten Posters' "$work/board.out" || fail "the README's kavel board example showed no TOPPOST.BUL"

# README: iconv there and back leaves a template as it was.
(cd /home/bbs/dos/c/TG/KAVEL && cp POSTS.TPL POSTS.orig &&
 bash -ec "$(block "$readme" "iconv -f UTF-8 -t CP437" | tail -n 1)" &&
 bash -ec "$(block "$readme" "iconv -f UTF-8 -t CP437" | head -n 1)" && cmp -s POSTS.orig POSTS.TPL) ||
  fail "iconv there and back changed POSTS.TPL"

# README: make uninstall (as written, in the same tree) takes it all away.
make uninstall >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; fail "make uninstall"; }
[[ -z $(find /usr/local -type f) ]] || fail "left in /usr/local: $(find /usr/local -type f)"
echo "examples test: the README's and the man pages' examples ran as written"
