# Run by `cmake --install`: merges the App Paths entries of the disc program
# into the machine's settings file, keeping everything else the file holds.
# Set by the caller:
#   SETTINGS_FILE  the machine's settings file (DESTDIR is put in front here)
#   DIRECTCD       full path of the program under the name DirectCD
#   DRGTODSC       full path under the name DrgToDsc; "" registers DirectCD
#                  only (the wizard then takes the DirectCD flow)
set(file "$ENV{DESTDIR}${SETTINGS_FILE}")
set(prefix "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\")
set(text "")
if(EXISTS "${file}")
  file(READ "${file}" text)
endif()
if(text STREQUAL "")
  set(text "Windows Registry Editor Version 5.00\n")
endif()
# An earlier entry of either name goes, with its values: the section's
# header line and the lines up to the next section.
foreach(name DirectCD DrgToDsc)
  string(REGEX REPLACE "\\[HKEY_LOCAL_MACHINE\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\${name}\\.exe\\][^\n]*\n([^[\n][^\n]*\n|\n)*"
         "" text "${text}")
endforeach()
# One line break at the end, whatever the removals left there.
string(APPEND text "\n")
string(REGEX REPLACE "[\r\n]+$" "\n" text "${text}")
# Values are written with "\" doubled and quotes escaped, as the format wants.
foreach(entry "DirectCD;${DIRECTCD}" "DrgToDsc;${DRGTODSC}")
  list(GET entry 0 name)
  list(GET entry 1 path)
  if(path STREQUAL "")
    continue()
  endif()
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REPLACE "\"" "\\\"" path "${path}")
  string(APPEND text "\n[${prefix}${name}.exe]\n@=\"${path}\"\n")
endforeach()
get_filename_component(folder "${file}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${file}" "${text}")
message(STATUS "Registered the disc program in: ${file}")
