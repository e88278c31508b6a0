#!/usr/bin/env bash
# foreign_settings_test.sh WITH_XVFB DISC_BIN_DIR PROGRAM...
#
# Runs the test programs whose cases depend on settings as on a machine
# whose settings file registers both disc programs and an image recorder,
# for a user whose own file declares another, with the variables that point
# the programs at settings, disc and data folders set to folders of that
# kind too: every case must pass as it does in a clean environment, and
# none of those files or folders may change.
set -u
with_xvfb=$1 discs=$2
shift 2
dir=$(mktemp -d "${TMPDIR:-/tmp}/foreign-settings.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT

mkdir -p "$dir/etc-xdg/trimora" "$dir/home/.config/trimora" "$dir/registry" "$dir/images" "$dir/discs" "$dir/data"
cat >"$dir/etc-xdg/trimora/registry.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DirectCD.exe]
@="$discs/DirectCD"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DrgToDsc.exe]
@="$discs/DrgToDsc"

[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Image Recorder 1]
"Image"="$dir/images/machine.iso"

[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Default Image Recorder]
"Image"="default.iso"
REG
cat >"$dir/home/.config/trimora/registry.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Trimora\\Disc Drives\\Image Recorder 1]
"Image"="$dir/images/user.iso"

[HKEY_CURRENT_USER\\Software\\Trimora\\Evidence]
"WriteRecord"="1"
"RecordOnDisc"="0"
REG
cp "$dir/etc-xdg/trimora/registry.reg" "$dir/registry/machine.reg"
cp "$dir/home/.config/trimora/registry.reg" "$dir/registry/user.reg"
touch "$dir/before"
sleep 1  # so that anything written afterwards is newer than the mark

export XDG_CONFIG_DIRS="$dir/etc-xdg" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
  XDG_STATE_HOME="$dir/home/.local/state" XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache" \
  TRIMORA_REGISTRY_DIR="$dir/registry" TRIMORA_DISC_DIR="$dir/discs" TRIMORA_DATA_DIR="$dir/data"
status=0
for program in "$@"; do
  if ! "$with_xvfb" "$program" >"$dir/run.log" 2>&1; then
    cat "$dir/run.log"
    echo "FAILED under the foreign settings: $program"
    status=1
  else
    echo "passed under the foreign settings: $program ($(grep -c '^\[       OK \]' "$dir/run.log") cases)"
  fi
done
changed=$(find "$dir" -newer "$dir/before" ! -name run.log ! -path "$dir")
if [ -n "$changed" ]; then
  echo "written into the machine's, the user's or the pointed-at folders:"
  echo "$changed"
  status=1
fi
exit "$status"
