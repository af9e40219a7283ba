# SPDX-License-Identifier: BSD-2-Clause
# What an install and a Debian package of sieve hold besides the program: the
# manual page gzipped, the copyright in Debian's machine-readable form, and the
# release notes; the package itself, made from the release build with `cpack
# -G DEB`, the same bytes from the same sources; and the uninstall.
set(SIEVE_MAINTAINER "sieve developers <sieve-developers@example.org>")

# Compressed as Debian compresses them: at the most, with no name or time
# stamp inside, so that the same sources give the same bytes.
find_program(GZIP gzip REQUIRED)
function(sieve_gzip source output)
  add_custom_command(OUTPUT ${output} COMMAND ${GZIP} -9nc ${source} > ${output} DEPENDS ${source}
                     COMMENT "Compressing ${source}" VERBATIM)
endfunction()

# The manual page's title line names the build's version.
file(READ ${PROJECT_SOURCE_DIR}/doc/sieve.1 man_text)
string(REPLACE "\"sieve ${PROJECT_VERSION}\"" "\"sieve ${SIEVE_VERSION}\"" man_text "${man_text}")
# Written as it is, with nothing of CMake's substituted in it.
file(WRITE ${PROJECT_BINARY_DIR}/sieve.1 "${man_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/sieve.1)
set(man_page ${PROJECT_BINARY_DIR}/sieve.1.gz)
sieve_gzip(${PROJECT_BINARY_DIR}/sieve.1 ${man_page})

# The release notes, CHANGELOG.md, in the form of a Debian changelog: the
# changelog of a native package, and of every install. The date of this
# version's release there dates every file of the package; a build between
# releases has an entry of its own first, of its commit's day, which dates
# them instead.
find_program(AWK awk REQUIRED)
set(changelog ${PROJECT_BINARY_DIR}/changelog)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${AWK} -v package=${PROJECT_NAME} -v "maintainer=${SIEVE_MAINTAINER}" -v snapshot=${SIEVE_VERSION}
          -v release=${PROJECT_VERSION} -v snapshot_epoch=${SIEVE_VERSION_EPOCH}
          -f ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.awk ${PROJECT_SOURCE_DIR}/CHANGELOG.md > ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.awk
  COMMENT "Writing the Debian changelog" VERBATIM)
sieve_gzip(${changelog} ${PROJECT_BINARY_DIR}/changelog.gz)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_heading
     REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(NOT release_heading)
  message(FATAL_ERROR "CHANGELOG.md has no heading '## [${PROJECT_VERSION}] - YYYY-MM-DD' for this version")
endif()
string(REGEX REPLACE ".* - " "" release_date "${release_heading}")
execute_process(COMMAND date -u -d "${release_date}" +%s OUTPUT_VARIABLE SIEVE_RELEASE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT SIEVE_VERSION_EPOCH STREQUAL "")
  set(SIEVE_RELEASE_EPOCH ${SIEVE_VERSION_EPOCH})
endif()

file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "^BSD 2-Clause License\n\n(Copyright[^\n]*)\n[^\n]*\n\n" "" license_body "${license_text}")
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${license_body}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" license_body "${license_body}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: sieve
Upstream-Contact: ${SIEVE_MAINTAINER}

Files: *
Copyright: 2026 the sieve developers
License: BSD-2-Clause

License: BSD-2-Clause
 ${license_body}")

# Folders made by an install or in the package are rwxr-xr-x, as Debian wants
# them, whatever the umask of whoever builds (trixie's login umask is 002).
set(sieve_folder_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${sieve_folder_permissions})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${sieve_folder_permissions})

add_custom_target(sieve_docs ALL DEPENDS ${man_page} ${PROJECT_BINARY_DIR}/changelog.gz)
# An install into a prefix (not a staged one, DESTDIR, as cpack's) notes, before
# it writes anything, which of its folders are not there yet, the prefix and
# the folders above it among them, and keeps that list among its files
# (SIEVE_FOLDERS_RECORD), with those an earlier install made: the uninstall
# removes those folders alone, once empty, and leaves any that was there
# before.
set(SIEVE_FOLDERS_RECORD ${CMAKE_INSTALL_DOCDIR}/folders-made-by-install)
install(CODE "if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
  set(sieve_folders_made \"\")
  foreach(folder ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR})
    set(path \"\${CMAKE_INSTALL_PREFIX}/\${folder}\")
    while(NOT EXISTS \"\${path}\" AND NOT path STREQUAL \"/\")
      list(APPEND sieve_folders_made \"\${path}\")
      get_filename_component(path \"\${path}\" DIRECTORY)
    endwhile()
  endforeach()
  set(sieve_record \"\${CMAKE_INSTALL_PREFIX}/${SIEVE_FOLDERS_RECORD}\")
  if(EXISTS \"\${sieve_record}\")
    file(STRINGS \"\${sieve_record}\" sieve_made_before)
    list(APPEND sieve_folders_made \${sieve_made_before})
  endif()
  list(REMOVE_DUPLICATES sieve_folders_made)
endif()")
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Each install records its prefix for the `uninstall` target; a staged one
# (DESTDIR, as cpack's) installs nothing of its own to remove.
set(install_prefix_record ${PROJECT_BINARY_DIR}/install_prefix.txt)
install(CODE "if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
  file(WRITE \"${install_prefix_record}\" \"\${CMAKE_INSTALL_PREFIX}\")
endif()")
# After every other install rule (CMakeLists.txt installs this code last).
set(sieve_write_folders_record "if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
  list(JOIN sieve_folders_made \"\\n\" sieve_lines)
  file(WRITE \"\${CMAKE_INSTALL_PREFIX}/${SIEVE_FOLDERS_RECORD}\" \"\${sieve_lines}\\n\")
endif()")
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -D PREFIX_RECORD=${install_prefix_record} -D DEFAULT_PREFIX=${CMAKE_INSTALL_PREFIX}
          -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing sieve from the prefix of this build's last install" VERBATIM)

# The source archive of the commit checked out, into the build folder.
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -D SOURCE_DIR=${PROJECT_SOURCE_DIR} -D OUTPUT_DIR=${PROJECT_BINARY_DIR}
          -D VERSION=${SIEVE_VERSION} -D VERSION_EPOCH=${SIEVE_VERSION_EPOCH}
          -P ${PROJECT_SOURCE_DIR}/cmake/source_archive.cmake
  COMMENT "Making the source archive of the commit checked out" VERBATIM)

set(CPACK_PACKAGE_NAME sieve)
set(CPACK_PACKAGE_VERSION ${SIEVE_VERSION})
set(CPACK_PACKAGE_VENDOR "the sieve developers")
set(CPACK_PACKAGE_CONTACT "${SIEVE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exact, fast, interactive prime sieve for the console")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "sieve finds every prime below a limit with a sieve of Eratosthenes over a\n\
table of one bit per odd number, on every CPU it may use, and reports how\n\
many it found and how many whole seconds that took. It then lists the\n\
primes of each area, a start and an end, typed at its prompts, until an\n\
empty area is entered.")
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
# cpack dates its archive now; the script makes it again with dpkg-deb, from
# the same files dated once.
set(CPACK_SIEVE_RELEASE_EPOCH ${SIEVE_RELEASE_EPOCH})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_package.cmake)
include(CPack)
# The source archive is the `dist` target's, made from the commit
# (cmake/source_archive.cmake); without its configuration, CMake adds no
# `package_source`, which would pack the build folder.
file(REMOVE ${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake)
