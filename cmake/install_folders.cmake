# Run by `cmake --install`, as its first step (STEP begin) and its last
# (STEP end), so that the installed uninstall (cmake/uninstall.cmake) takes
# back every file and folder the install made, and nothing else. Set by the
# caller:
#   STEP         begin or end
#   FOLDERS      the folders the install writes into, relative to the prefix
#   DATA_FOLDER  the program's data folder, relative to the prefix
# begin: notes which of FOLDERS, and of their parents up to the prefix
# itself, do not exist yet (or were made by an earlier install into this
# prefix, as its list says).
# end: writes that list, deepest folder first, to DATA_FOLDER/installed-folders
# and the install's manifest (every file it made, these two included) to
# DATA_FOLDER/install_manifest.txt, which the uninstall beside them reads.
# A file installed outside FOLDERS is a mistake of the install rules, said
# as a warning.
cmake_policy(VERSION 3.25)
set(_list "${CMAKE_INSTALL_PREFIX}/${DATA_FOLDER}/installed-folders")
set(_manifest "${CMAKE_INSTALL_PREFIX}/${DATA_FOLDER}/install_manifest.txt")
if(STEP STREQUAL "begin")
  set(TRIMORA_KNOWN_FOLDERS "")
  set(TRIMORA_MADE_FOLDERS "")
  if(EXISTS "$ENV{DESTDIR}${_list}")
    file(STRINGS "$ENV{DESTDIR}${_list}" TRIMORA_MADE_FOLDERS)
  endif()
  foreach(rel IN LISTS FOLDERS)
    set(folder "${CMAKE_INSTALL_PREFIX}/${rel}")
    while(NOT folder STREQUAL "/" AND NOT folder STREQUAL "")
      list(APPEND TRIMORA_KNOWN_FOLDERS "${folder}")
      if(NOT IS_DIRECTORY "$ENV{DESTDIR}${folder}")
        list(APPEND TRIMORA_MADE_FOLDERS "${folder}")
      endif()
      if(folder STREQUAL CMAKE_INSTALL_PREFIX)
        break()
      endif()
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES TRIMORA_KNOWN_FOLDERS)
  list(REMOVE_DUPLICATES TRIMORA_MADE_FOLDERS)
elseif(STEP STREQUAL "end")
  foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    get_filename_component(folder "${installed}" DIRECTORY)
    if(NOT folder IN_LIST TRIMORA_KNOWN_FOLDERS)
      message(WARNING "${installed} is installed outside the folders the uninstall knows (FOLDERS)")
    endif()
  endforeach()
  # Deepest first: a folder is removed after what it holds.
  list(SORT TRIMORA_MADE_FOLDERS ORDER DESCENDING)
  string(REPLACE ";" "\n" text "${TRIMORA_MADE_FOLDERS}")
  file(WRITE "$ENV{DESTDIR}${_list}" "${text}\n")
  message(STATUS "Installing: $ENV{DESTDIR}${_list}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_list}" "${_manifest}")
  string(REPLACE ";" "\n" text "${CMAKE_INSTALL_MANIFEST_FILES}")
  file(WRITE "$ENV{DESTDIR}${_manifest}" "${text}\n")
  message(STATUS "Installing: $ENV{DESTDIR}${_manifest}")
endif()
