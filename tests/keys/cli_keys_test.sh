#!/usr/bin/env bash
# trimora-cli keys: the events --print lists, the exit status of a failing
# script and of a missing display, and the messages on stderr.
set -u
cli="$1"
failures=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# check NAME EXPECTED_STATUS EXPECTED_STDOUT EXPECTED_STDERR -- ARGS...
check() {
  local name="$1" status="$2" out="$3" err="$4"
  shift 5
  "$cli" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  if [ "$got" != "$status" ] || [ "$(cat "$tmp/out")" != "$out" ] || [ "$(cat "$tmp/err")" != "$err" ]; then
    echo "FAIL $name: status $got (want $status)"
    echo "  stdout: $(cat "$tmp/out" | tr '\n' '|')  want: $(printf '%s' "$out" | tr '\n' '|')"
    echo "  stderr: $(cat "$tmp/err")  want: $err"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

check alt_k 0 $'down 18\ndown 75\nup 75\nup 18' "" -- keys "%(K)" --print
check open_bracket 1 $'down 18\ndown 65\nup 65\nup 18' \
  "Invalid sendkeys command: more open brackets than close brackets." -- keys "%(a" --print
check bad_count 1 $'down 65\nup 65' \
  "Invalid sendkeys command; key repetitions 'x' is invalid near position 9" -- keys "a{TAB x}" --print
check no_key 1 "" "Key é could not be interpreted." -- keys "é" --print
check empty 0 "" "" -- keys "" --print

DISPLAY='' check no_display 1 "" \
  "No X display to send keys to: DISPLAY is not set (use --print to list the events)." -- keys "%(K)"
# --print needs no display.
env -u DISPLAY "$cli" keys "{TAB 2}" --print >"$tmp/out" 2>&1
if [ $? -ne 0 ] || [ "$(cat "$tmp/out")" != $'down 9\nup 9\ndown 9\nup 9' ]; then
  echo "FAIL print_without_display"; failures=$((failures + 1))
else
  echo "ok print_without_display"
fi

[ "$failures" -eq 0 ]
