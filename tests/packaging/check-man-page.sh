#!/bin/sh
# check-man-page.sh PAGE: formats a man page as man shows it on a UTF-8
# terminal, with every warning groff has turned on, and fails on any
# message at all, or on a @NAME@ the build left unfilled.
set -u
page=${1:?usage: check-man-page.sh PAGE}
if ! command -v man >/dev/null 2>&1; then
  echo "man is not installed (scripts/ensure-deps test installs it)" >&2
  exit 1
fi
[ -f "$page" ] || { echo "$page: no such page" >&2; exit 1; }
if grep -n '@[A-Za-z_][A-Za-z_0-9]*@' "$page" >&2; then
  echo "$page: a value the build should have filled in" >&2
  exit 1
fi
# LC_ALL keeps man's own messages in English and its output in UTF-8.
messages=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
  printf '%s\n' "$messages" >&2
  echo "$page: man --warnings: status $status" >&2
  exit 1
fi
