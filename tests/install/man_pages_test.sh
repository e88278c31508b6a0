#!/usr/bin/env bash
# man_pages_test.sh MANDIR CLI [TRIMORA DISC]: each man page names every
# command and option its program's --help lists, so that the two cannot
# drift apart. trimora-cli's page has a section (.SS) per command and
# subcommand ("case create") naming that command's options; -h, --help and
# --version, which every command takes, are named once for all.
set -euo pipefail
mandir=$1 cli=$2 trimora=${3:-} disc=${4:-}
failed=0
miss() { echo "FAIL: $*" >&2; failed=1; }

# A page as plain words: roff's \- and font changes taken out.
plain() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(dq/"/g' "$1"; }
# The section .SS NAME (or .SS "NAME") of a plain page, up to the next one.
section() {
  awk -v name="$2" '
    /^\.S[SH] / { title = substr($0, 5); gsub(/"/, "", title); inside = ($1 == ".SS" && title == name); next }
    inside' <<<"$1"
}
# The entries of a --help section (Options, Subcommands), first column only.
entries() {
  awk -v section="$2:" '
    $0 == section { inside = 1; next }
    inside && /^$/ { inside = 0 }
    inside && /^  [^ ]/ { line = substr($0, 3); sub(/  .*/, "", line); print line }' <<<"$1"
}
option_names() { entries "$1" Options | grep -oE -- '(^|[ ,])--?[A-Za-z0-9][A-Za-z0-9-]*' | tr -d ' ,'; }
names() {  # TEXT WORD: whether TEXT has WORD as a word of its own
  grep -qE -- "(^|[^A-Za-z0-9-])$2([^A-Za-z0-9-]|\$)" <<<"$1"
}

# trimora-cli, command by command.
page=$(plain "$mandir/trimora-cli.1")
check_command() {  # WORDS of the command ("" for the program)
  local help text opt sub
  help=$("$cli" "$@" --help)
  if [ $# -eq 0 ]; then text=$page; else text=$(section "$page" "$*"); fi
  [ -n "$text" ] || { miss "trimora-cli.1 has no section for the command \"$*\""; return; }
  for opt in $(option_names "$help"); do
    if [ $# -gt 0 ] && [[ $opt == -h || $opt == --help || $opt == --version ]]; then continue; fi
    names "$text" "$opt" || miss "trimora-cli.1 does not name ${*:-the program}'s option $opt"
  done
  for sub in $(entries "$help" Subcommands); do check_command "$@" "$sub"; done
}
check_command

check_program() {  # PAGE HELP
  local text opt
  text=$(plain "$mandir/$1")
  for opt in $(option_names "$2"); do
    names "$text" "$opt" || miss "$1 does not name the option $opt"
  done
}
if [ -n "$trimora" ]; then
  check_program trimora.1 "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$trimora" --help)"
fi
if [ -n "$disc" ]; then
  check_program trimora-disc.1 "$("$disc" --help)"
fi
[ $failed -eq 0 ] && echo "every page names its program's commands and options"
exit $failed
