# SPDX-License-Identifier: BSD-2-Clause
# Removes what `cmake --install` put below a prefix, and the folder of its
# own it made there, whichever build installed it and whenever:
#
#   cmake -D PREFIX="$HOME/.local" -P cmake/uninstall.cmake
#
# The files are named here, relative to the prefix, rather than read from a
# build's install_manifest.txt, which every install and cpack rewrite. CI
# installs into an empty prefix and checks that this leaves it empty again.
if(NOT DEFINED PREFIX OR PREFIX STREQUAL "")
  message(FATAL_ERROR "Say which prefix to remove sieve from: cmake -D PREFIX=/usr/local -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
# The install's folders, as GNUInstallDirs names them by default.
set(files bin/sieve share/man/man1/sieve.1.gz share/doc/sieve/copyright share/doc/sieve/changelog.gz)
foreach(file IN LISTS files)
  if(EXISTS "${PREFIX}/${file}" OR IS_SYMLINK "${PREFIX}/${file}")
    message(STATUS "Removing ${PREFIX}/${file}")
    file(REMOVE "${PREFIX}/${file}")
  endif()
endforeach()
# The documentation folder is sieve's own; the others are shared.
set(own_folder "${PREFIX}/share/doc/sieve")
if(IS_DIRECTORY "${own_folder}")
  file(GLOB left "${own_folder}/*")
  if(left STREQUAL "")
    file(REMOVE_RECURSE "${own_folder}")
  else()
    message(WARNING "${own_folder} is kept: it holds files sieve did not install")
  endif()
endif()
