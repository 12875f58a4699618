#!/bin/bash
# completion-test.sh COMPLETION-FILE: kavel's bash completion, loaded into a
# plain bash, answers each command line below (the last word is the one
# completed; bash splits "--format=h" at "=" as three words, a shell
# without "=" in COMP_WORDBREAKS keeps it one).
set -euo pipefail
completion=${1:?usage: completion-test.sh COMPLETION-FILE}
work=$(mktemp -d "${TMPDIR:-/tmp}/kavel-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir BULLETIN
touch TOPUSERS.CTL TOPTEN.CTL top.html
# shellcheck source=/dev/null
source "$completion"
status=0
expect() {  # EXPECTED WORD...
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kavel 2>/dev/null || { echo "completion of '$*': _kavel failed" >&2; status=1; }
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ')
  if [[ $got != "$expected" ]]; then
    echo "completion of '$*': got '$got', expected '$expected'" >&2
    status=1
  fi
}
expect "board check help preview show why " kavel ""
expect "check " kavel ch
expect "--help --version " kavel --
expect "--format= --help --output= " kavel show --
expect "--help --keep " kavel preview -
expect "--help --quiet --verbose " kavel check --
expect "--quiet " kavel check --q
expect "--help " kavel why --
expect "ans html png txt " kavel show --format = ""
expect "ans " kavel show --format = a
expect "--format=html " kavel show --format=h
expect "top.html " kavel show --output = t
expect "--output=top.html " kavel show --output=t
expect "TOPTEN.CTL TOPUSERS.CTL " kavel check TOP
expect "TOPUSERS.CTL " kavel why TOPU
expect "BULLETIN " kavel board TOPUSERS.CTL B
expect "why " kavel help w
[[ $(complete -p kavel) == "complete -F _kavel kavel" ]] || { echo "kavel is not completed by _kavel" >&2; status=1; }
exit $status
