# Installed as PREFIX/share/trimora/uninstall.cmake, and run as
# `cmake -P PREFIX/share/trimora/uninstall.cmake` (with DESTDIR as for the
# install; `cmake --build BUILD --target uninstall` runs it for the prefix
# BUILD was configured with): removes every file the install into PREFIX
# made, as the manifest beside it lists them, then the folders that install
# made, where they are empty now, and
# takes the capture file type out of the desktop's MIME and desktop entry
# caches (or removes those caches where the install made their folder and
# nothing else is registered there). Files the install did not make are
# never removed.
cmake_minimum_required(VERSION 3.25)
set(MANIFEST "${CMAKE_CURRENT_LIST_DIR}/install_manifest.txt")
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} does not exist (install first)")
endif()
file(STRINGS "${MANIFEST}" files)
set(destdir "$ENV{DESTDIR}")

set(folders "")
set(mime "")
set(applications "")
foreach(f IN LISTS files)
  if(f MATCHES "/installed-folders$" AND EXISTS "${destdir}${f}")
    file(STRINGS "${destdir}${f}" folders)
  elseif(f MATCHES "/mime/packages/[^/]*\\.xml$")
    string(REGEX REPLACE "/packages/[^/]*$" "" mime "${f}")
  elseif(f MATCHES "/applications/[^/]*\\.desktop$")
    get_filename_component(applications "${f}" DIRECTORY)
  endif()
endforeach()

foreach(f IN LISTS files)
  if(IS_SYMLINK "${destdir}${f}" OR EXISTS "${destdir}${f}")
    message(STATUS "Removing: ${destdir}${f}")
    file(REMOVE "${destdir}${f}")
  endif()
endforeach()

# The caches the install refreshed (it does so only without DESTDIR).
if(destdir STREQUAL "")
  if(NOT mime STREQUAL "" AND IS_DIRECTORY "${mime}")
    file(GLOB others "${mime}/packages/*.xml")
    if(others STREQUAL "" AND mime IN_LIST folders)
      # Built from our type alone, in a folder the install made.
      message(STATUS "Removing: ${mime} (the MIME database of the capture file type alone)")
      file(REMOVE_RECURSE "${mime}")
    else()
      find_program(UPDATE_MIME update-mime-database)
      if(UPDATE_MIME)
        execute_process(COMMAND ${UPDATE_MIME} "${mime}" ERROR_QUIET)
      endif()
    endif()
  endif()
  if(NOT applications STREQUAL "" AND IS_DIRECTORY "${applications}")
    file(GLOB others "${applications}/*")
    if(others STREQUAL "${applications}/mimeinfo.cache" AND applications IN_LIST folders)
      message(STATUS "Removing: ${applications}/mimeinfo.cache")
      file(REMOVE "${applications}/mimeinfo.cache")
    else()
      find_program(UPDATE_DESKTOP update-desktop-database)
      if(UPDATE_DESKTOP)
        execute_process(COMMAND ${UPDATE_DESKTOP} "${applications}" ERROR_QUIET)
      endif()
    endif()
  endif()
endif()

# Deepest first, as the list is written; a folder that holds anything else stays.
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${destdir}${folder}")
    file(GLOB left "${destdir}${folder}/*" "${destdir}${folder}/.*")
    if(left STREQUAL "")
      message(STATUS "Removing: ${destdir}${folder}/")
      file(REMOVE_RECURSE "${destdir}${folder}")
    endif()
  endif()
endforeach()
