#!/usr/bin/env bash
# install_test.sh CMAKE BUILD: `cmake --install` of BUILD into prefixes of
# the test's own, and the installed uninstall:
#  - into a fresh ~/.local (HOME a folder of the test's): the programs run,
#    `man` finds and renders every page through PATH, bash-completion loads
#    the completion by the command's name and it offers the commands, the
#    options, their choices and capture files; installing twice and
#    uninstalling leaves the folder as it was before (absent);
#  - into a prefix that holds files of its own (a program, a page, a MIME
#    type and a desktop entry with the caches made from them): the uninstall
#    leaves every one of them, byte for byte, and the capture file type is
#    out of the MIME database again;
#  - into DESTDIR: nothing outside it, no caches refreshed, and the uninstall
#    with the same DESTDIR leaves no file.
# The build's own install_manifest.txt is kept as it was.
set -euo pipefail
cmake=$1 build=$2
tmp=$(mktemp -d)
manifest="$build/install_manifest.txt"
[ -e "$manifest" ] && cp -p "$manifest" "$tmp/build-manifest"
cleanup() {
  if [ -e "$tmp/build-manifest" ]; then cp -p "$tmp/build-manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Every tool runs with a HOME of the test's and nothing of the caller's
# settings.
tools=(env -i "HOME=$tmp/home" "PATH=$tmp/home/.local/bin:/usr/bin:/bin" "LC_ALL=C.UTF-8" "MANWIDTH=80")
# Every entry under a folder with its kind, and each file's hash.
snapshot() {
  [ -e "$1" ] || { echo "(absent)"; return; }
  (cd "$1" && find . -printf '%y %p -> %l\n' | sort && find . -type f -exec sha256sum {} + | sort -k2)
}
install_into() {  # PREFIX [DESTDIR]
  local log="$tmp/install.log"
  "${tools[@]}" DESTDIR="${2:-}" "$cmake" --install "$build" --prefix "$1" >"$log" 2>&1 || { cat "$log"; fail "install into $1"; }
  if grep -q "CMake Warning" "$log"; then cat "$log"; fail "the install warns"; fi
}
uninstall() {  # PREFIX [DESTDIR]
  "${tools[@]}" DESTDIR="${2:-}" "$cmake" -P "${2:-}$1/share/trimora/uninstall.cmake" >"$tmp/uninstall.log" 2>&1 ||
    { cat "$tmp/uninstall.log"; fail "uninstall of $1"; }
}

# --- A fresh ~/.local.
mkdir -p "$tmp/home/work/sub"
touch "$tmp/home/work/a.60D" "$tmp/home/work/b.20D" "$tmp/home/work/notes.txt"
prefix="$tmp/home/.local"
before=$(snapshot "$prefix")
install_into "$prefix"
install_into "$prefix"
[ "$(find "$tmp/home" -mindepth 1 -maxdepth 1 -printf '%P\n' | sort | tr '\n' ' ')" = ".local work " ] ||
  fail "the install wrote outside its prefix: $(find "$tmp/home" -maxdepth 1)"
while read -r f; do
  [ -e "$f" ] || [ -L "$f" ] || fail "listed in the install's manifest but not installed: $f"
done <"$prefix/share/trimora/install_manifest.txt"
find "$prefix" ! -type d -printf '%p\n' | while read -r f; do
  grep -qxF "$f" "$prefix/share/trimora/install_manifest.txt" || [[ $f == */share/mime/* && $f != */packages/* ]] ||
    fail "installed but not in the install's manifest (the uninstall would leave it): $f"
done
[ "$("${tools[@]}" trimora-cli --version)" = "trimora-cli 4.0.0" ] || fail "the installed trimora-cli"
if [ -x "$prefix/libexec/trimora/trimora-disc" ]; then
  [ "$("$prefix/libexec/trimora/DrgToDsc" --version)" = "trimora-disc 4.0.0" ] || fail "the disc program's --version"
  "$prefix/libexec/trimora/trimora-disc" --help >"$tmp/disc.help" || fail "the disc program's --help exits $?"
  grep -q "^Exit status: 0 done" "$tmp/disc.help" || fail "the disc program's --help: $(cat "$tmp/disc.help")"
fi

pages=("$prefix"/share/man/man1/*.1)
[ ${#pages[@]} -ge 1 ] && [ -e "${pages[0]}" ] || fail "no man page installed"
for page in "${pages[@]}"; do
  name=$(basename "$page" .1)
  found=$("${tools[@]}" man -w "$name" 2>&1) || fail "man $name finds no page: $found"
  [ "$found" = "$page" ] || fail "man $name finds $found, not $page"
  text=$("${tools[@]}" man --warnings -l "$page" 2>"$tmp/man.err") || fail "man -l $page"
  [ -s "$tmp/man.err" ] && { cat "$tmp/man.err"; fail "man -l $page warns"; }
  grep -q "^NAME" <<<"$text" && grep -q "^SYNOPSIS" <<<"$text" || fail "$page renders without NAME and SYNOPSIS"
done
for name in trimora-cli trimora-disc; do
  [ -e "$prefix/share/man/man1/$name.1" ] || [ "$name" = trimora-disc ] || fail "no page for $name"
done

# Completion: loaded by name as an interactive shell does, then asked.
completion_case() {  # WORDS...: the replies for the last word
  "${tools[@]}" bash --norc --noprofile -c '
    cd "$HOME/work"
    if [ -r /usr/share/bash-completion/bash_completion ]; then
      . /usr/share/bash-completion/bash_completion
      __load_completion trimora-cli || { echo "bash-completion does not find it"; exit 1; }
    else
      . "$HOME/.local/share/bash-completion/completions/trimora-cli"
    fi
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _trimora_cli
    for r in "${COMPREPLY[@]}"; do echo "$r"; done | sort | tr "\n" " "' completion "$@"
}
if [ -r /usr/share/bash-completion/bash_completion ]; then
  "${tools[@]}" bash --norc --noprofile -c '. /usr/share/bash-completion/bash_completion; __load_completion trimora-cli &&
    complete -p trimora-cli' | grep -q -- "-F _trimora_cli trimora-cli" || fail "bash-completion does not load trimora-cli's"
else
  echo "bash-completion is not installed: its lookup of the completion by name is not checked"
fi
check_completion() {  # EXPECTED WORDS...
  local expected=$1 got
  shift
  got=$(completion_case "$@")
  [ "$got" = "$expected" ] || fail "completing '$*': '$got', not '$expected'"
}
check_completion "case cut " trimora-cli c
check_completion "--cameras " trimora-cli cut --ca
check_completion "per-image whole-block " trimora-cli cut a.60D --read-mode ""
check_completion "" trimora-cli cut a.60D --from ""
check_completion "a.60D b.20D sub " trimora-cli cut ""
check_completion "a.60D b.20D sub " trimora-cli info --at 14:05 --camera 3 ""
check_completion "add create edit export show " trimora-cli case ""
check_completion "--reference " trimora-cli case create x.json --ref
check_completion "cut " trimora-cli help cu
if [ -x "$prefix/bin/trimora" ]; then
  check_completion "--help --help-all " trimora --help
  check_completion "a.60D b.20D sub " trimora ""
fi

uninstall "$prefix"
after=$(snapshot "$prefix")
[ "$before" = "$after" ] || fail "~/.local after the uninstall differs from before the install: $(diff <(echo "$before") <(echo "$after"))"

# --- A prefix with files of its own.
own="$tmp/own"
mkdir -p "$own/bin" "$own/share/man/man1" "$own/share/mime/packages" "$own/share/applications" "$own/share/doc"
printf '#!/bin/sh\n' >"$own/bin/mytool"
printf '.TH MYTOOL 1\n' >"$own/share/man/man1/mytool.1"
cat >"$own/share/mime/packages/other.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-other"><comment>Other</comment><glob pattern="*.other"/></mime-type>
</mime-info>
XML
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=mytool %%f\nMimeType=application/x-other;\n' \
  >"$own/share/applications/other.desktop"
command -v update-mime-database >/dev/null && "${tools[@]}" update-mime-database "$own/share/mime" >/dev/null 2>&1
command -v update-desktop-database >/dev/null && "${tools[@]}" update-desktop-database "$own/share/applications" >/dev/null 2>&1
before=$(snapshot "$own")
install_into "$own"
if command -v update-mime-database >/dev/null; then
  grep -q "x-trimora" "$own/share/mime/globs2" || fail "the install did not register the capture file type"
fi
uninstall "$own"
after=$(snapshot "$own")
[ "$before" = "$after" ] || fail "the prefix's own files changed: $(diff <(echo "$before") <(echo "$after"))"
! grep -rq "trimora" "$own" || fail "the uninstall left the capture file type registered: $(grep -rl trimora "$own")"

# --- DESTDIR, as a packager installs.
install_into /usr/local "$tmp/dest"
[ "$(ls "$tmp/dest")" = "usr" ] || fail "DESTDIR holds more than its prefix: $(ls "$tmp/dest")"
[ -e "$tmp/dest/usr/local/bin/trimora-cli" ] || fail "not installed into DESTDIR"
[ ! -e "$tmp/dest/usr/local/share/mime/mime.cache" ] || fail "caches refreshed inside DESTDIR"
uninstall /usr/local "$tmp/dest"
[ -z "$(find "$tmp/dest" ! -type d)" ] || fail "left in DESTDIR: $(find "$tmp/dest" ! -type d)"
[ ! -e "$tmp/dest/usr/local" ] || fail "the prefix's folders stay in DESTDIR"
echo "install, man, completion and uninstall: as expected"
