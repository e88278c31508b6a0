#!/usr/bin/env bash
# with-xvfb, which every X test runs under: the command's exit status comes
# back, the screen is the one asked for, runs started at once get displays
# of their own that admit only their own clients, and the server is gone
# when the command ends or the run is stopped.
set -u
helper="$1"
click_probe="$2"  # shows a window, clicks it through XTest, 0 when the click arrived
failures=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# Inside a run: the server is the helper's Xvfb child.
record_server='pgrep -P "$PPID" -x Xvfb'

"$helper" sh -c "$record_server >'$tmp/server'; exit 7"
status=$?
[ "$status" -eq 7 ] || fail "status: $status, want 7"
server=$(cat "$tmp/server")
[ -n "$server" ] || fail "no Xvfb child seen"
[ -n "$server" ] && kill -0 "$server" 2>/dev/null && fail "server $server still runs after the command"

"$helper" --screen 1600x1200x24 xdpyinfo >"$tmp/info" || fail "xdpyinfo under --screen 1600x1200x24"
grep -q "dimensions: *1600x1200 pixels" "$tmp/info" || fail "screen: $(grep dimensions "$tmp/info")"
grep -q "depth of root window: *24 planes" "$tmp/info" || fail "depth: $(grep 'depth of root' "$tmp/info")"

# Four runs at once; each waits until all have their display, so all four
# servers are up together.
: >"$tmp/empty-auth"
for i in 1 2 3 4; do
  "$helper" sh -c "
    echo \"\$DISPLAY\" >'$tmp/display.$i'
    n=0
    while [ \$(ls '$tmp' | grep -c '^display\.') -lt 4 ] && [ \$n -lt 600 ]; do sleep 0.1; n=\$((n + 1)); done
    xdpyinfo >/dev/null 2>&1 || exit 11
    XAUTHORITY='$tmp/empty-auth' xdpyinfo >/dev/null 2>&1 && exit 12
    exit 0" &
done
for i in 1 2 3 4; do
  wait -n
  case $? in
    0) ;;
    11) fail "a run could not reach its own display" ;;
    12) fail "a client without the run's cookie was admitted" ;;
    *) fail "a parallel run failed" ;;
  esac
done
[ "$(sort -u "$tmp"/display.* | wc -l)" -eq 4 ] || fail "displays not distinct: $(cat "$tmp"/display.* | tr '\n' ' ')"

# Stopped with TERM while the command runs: the command and the server end.
rm -f "$tmp/server"
"$helper" sh -c "$record_server >'$tmp/server'; echo \$\$ >'$tmp/command'; exec sleep 60" &
run=$!
while [ ! -s "$tmp/command" ]; do sleep 0.1; done
kill -TERM "$run"
wait "$run"
status=$?
[ "$status" -eq 143 ] || fail "status after TERM: $status, want 143"
for pid in "$(cat "$tmp/server")" "$(cat "$tmp/command")"; do
  kill -0 "$pid" 2>/dev/null && { fail "process $pid still runs after TERM"; kill "$pid"; }
done

# With --wm a window manager has claimed the screen before the command
# starts, and it ends with the run; without it, none runs.
has_wm='xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
"$helper" --wm sh -c "$has_wm && pgrep -P \$PPID -x openbox >'$tmp/wm'" || fail "--wm: no window manager on the display"
wm=$(cat "$tmp/wm" 2>/dev/null)
[ -n "$wm" ] && kill -0 "$wm" 2>/dev/null && fail "window manager $wm still runs after the command"
env -u TRIMORA_TEST_WM "$helper" sh -c "! $has_wm" || fail "a window manager runs without --wm"
TRIMORA_TEST_WM=openbox "$helper" sh -c "$has_wm" || fail "TRIMORA_TEST_WM=openbox: no window manager"

# A plain left click made through XTest reaches the window under it, with
# the window manager as without one: the window manager's own bindings take
# no click away from the windows the tests click.
"$helper" "$click_probe" || fail "without a window manager a click did not reach the window"
"$helper" --wm "$click_probe" || fail "under --wm a click did not reach the window"

[ "$failures" -eq 0 ] && echo "ok"
[ "$failures" -eq 0 ]
