# SPDX-License-Identifier: BSD-2-Clause
# Removes what `cmake --install` put below a prefix, whichever build installed
# it and whenever, and then each of the install's folders that is left empty,
# up to the prefix itself. The build folder's `uninstall` target runs it on
# the prefix of that build's last install:
#
#   cmake --build build/release --target uninstall
#   cmake -D PREFIX="$HOME/.local" -P cmake/uninstall.cmake
#
# The files are named here, relative to the prefix, rather than read from a
# build's install_manifest.txt, which every install and cpack rewrite. The
# folders removed are those the install made, as it noted among its files
# (share/doc/sieve/folders-made-by-install), each once it holds nothing: a
# folder that was there before stays, empty or not.
if(NOT DEFINED PREFIX OR PREFIX STREQUAL "")
  if(DEFINED PREFIX_RECORD AND EXISTS "${PREFIX_RECORD}")
    file(READ "${PREFIX_RECORD}" PREFIX)
  elseif(DEFINED DEFAULT_PREFIX)
    set(PREFIX "${DEFAULT_PREFIX}")
  else()
    message(FATAL_ERROR "Say which prefix to remove sieve from: cmake -D PREFIX=/usr/local -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
endif()
set(files bin/sieve share/man/man1/sieve.1.gz share/doc/sieve/copyright share/doc/sieve/changelog.gz)
set(record "${PREFIX}/share/doc/sieve/folders-made-by-install")
set(folders "")
if(EXISTS "${record}")
  file(STRINGS "${record}" folders)
  list(APPEND files share/doc/sieve/folders-made-by-install)
endif()
# The deepest first: a folder's path sorts after its parent's.
list(SORT folders ORDER DESCENDING)

set(removed 0)
foreach(file IN LISTS files)
  if(EXISTS "${PREFIX}/${file}" OR IS_SYMLINK "${PREFIX}/${file}")
    file(REMOVE "${PREFIX}/${file}")
    message("Removed ${PREFIX}/${file}")
    math(EXPR removed "${removed} + 1")
  endif()
endforeach()
foreach(path IN LISTS folders)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    # rmdir(1) removes a folder only while it is empty, whatever lands in it
    # meanwhile; CMake has no such command.
    execute_process(COMMAND rmdir "${path}" RESULT_VARIABLE kept OUTPUT_QUIET ERROR_QUIET)
    if(kept EQUAL 0)
      message("Removed the empty folder ${path}")
      math(EXPR removed "${removed} + 1")
    elseif(path STREQUAL "${PREFIX}/share/doc/sieve")
      message(WARNING "${path} is kept: it holds files sieve did not install")
    endif()
  endif()
endforeach()
if(removed EQUAL 0)
  message("Nothing of sieve's was found below ${PREFIX}: nothing was removed.")
endif()
