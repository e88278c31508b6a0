# Run by `cmake --install`: writes the install's own settings file, the
# lowest layer of the machine's settings that the installed programs read
# (below the machine's and the user's files), anew at each install:
# both App Paths entries of the disc program and the default image recorder
# in the user's own disc folder. Nothing outside the prefix (and DESTDIR) is
# touched. Set by the caller:
#   SETTINGS_FILE  the install's settings file, PREFIX/share/trimora/registry.reg
#                  (DESTDIR is put in front here)
#   DIRECTCD       full path of the program under the name DirectCD
#   DRGTODSC       full path under the name DrgToDsc; "" registers DirectCD
#                  only (the wizard then takes the DirectCD flow)
set(file "$ENV{DESTDIR}${SETTINGS_FILE}")
set(text "Windows Registry Editor Version 5.00\n")
string(APPEND text "\n; Written by the install of Trimora, anew at each install. Override these in the\n"
                   "; machine's file (/etc/xdg/trimora/registry.reg, HKEY_LOCAL_MACHINE sections). A user\n"
                   "; declares image recorders of their own in ~/.config/trimora/registry.reg, under\n"
                   "; HKEY_CURRENT_USER\\Software\\Trimora\\Disc Drives\\Image Recorder 1 and on.\n")
# Values are written with "\" doubled and quotes escaped, as the format wants.
foreach(entry "DirectCD;${DIRECTCD}" "DrgToDsc;${DRGTODSC}")
  list(GET entry 0 name)
  list(GET entry 1 path)
  if(path STREQUAL "")
    continue()
  endif()
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REPLACE "\"" "\\\"" path "${path}")
  string(APPEND text "\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\${name}.exe]\n"
                     "@=\"${path}\"\n")
endforeach()
string(APPEND text "\n; Used only where no CD recorder exists and no image recorder is declared:\n"
                   "; an ISO image in the user's disc folder ($XDG_STATE_HOME/trimora/discs,\n"
                   "; by default ~/.local/state/trimora/discs).\n"
                   "[HKEY_LOCAL_MACHINE\\Software\\Trimora\\Disc Drives\\Default Image Recorder]\n"
                   "\"Image\"=\"excerpt.iso\"\n\"Name\"=\"Image recorder\"\n")
get_filename_component(folder "${file}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${file}" "${text}")
message(STATUS "Installing: ${file}")
# In the install's manifest, so that the uninstall removes it too.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${SETTINGS_FILE}")
