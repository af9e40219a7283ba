# SPDX-License-Identifier: BSD-2-Clause
# What a Debian package of sieve holds besides the program: the manual page
# gzipped, the copyright in Debian's machine-readable form, and a changelog;
# and the package itself, made from the release build with `cpack -G DEB`.
set(SIEVE_MAINTAINER "sieve developers <sieve-developers@example.org>")

# Compressed as Debian compresses them: at the most, with no name or time
# stamp inside, so that the same sources give the same bytes.
find_program(GZIP gzip REQUIRED)
function(sieve_gzip source output)
  add_custom_command(OUTPUT ${output} COMMAND ${GZIP} -9nc ${source} > ${output} DEPENDS ${source}
                     COMMENT "Compressing ${source}" VERBATIM)
endfunction()

set(man_page ${PROJECT_BINARY_DIR}/sieve.1.gz)
sieve_gzip(${PROJECT_SOURCE_DIR}/doc/sieve.1 ${man_page})

# Debian's own changelog of the package: this release, pointing to the
# project's CHANGELOG.md for the details.
set(SIEVE_RELEASE_DATE "Sat, 19 Dec 2026 00:00:00 +0000")
set(debian_changelog ${PROJECT_BINARY_DIR}/changelog)
file(WRITE ${debian_changelog} "sieve (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}; what it brings is in CHANGELOG.md.

 -- ${SIEVE_MAINTAINER}  ${SIEVE_RELEASE_DATE}
")
sieve_gzip(${debian_changelog} ${PROJECT_BINARY_DIR}/changelog.gz)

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
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME sieve)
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
include(CPack)
