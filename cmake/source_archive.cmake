# SPDX-License-Identifier: BSD-2-Clause
# Makes the source archive of the commit checked out, as a release is made:
# sieve-VERSION.tar.gz holding exactly the files that commit tracks, below
# sieve-VERSION/, and the VERSION file that tells a build of it its version;
# every member dated the commit's time, in the order of git's tree, owned by
# root, its mode 644 or 755, and compressed with no name or time stamp, so
# that the same commit gives the same bytes. Beside it, its SHA256 checksum,
# as sha256sum -c reads it. The build's `dist` target runs it:
#
#   cmake --build build/release --target dist
#   cmake -D SOURCE_DIR=. -D OUTPUT_DIR=. -D VERSION=1.0.0 -D VERSION_EPOCH= -P cmake/source_archive.cmake
foreach(input SOURCE_DIR OUTPUT_DIR VERSION)
  if(NOT DEFINED ${input} OR "${${input}}" STREQUAL "")
    message(FATAL_ERROR "Say ${input}: cmake -D SOURCE_DIR=... -D OUTPUT_DIR=... -D VERSION=... -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
endforeach()
find_program(GIT git REQUIRED)
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                OUTPUT_VARIABLE changed COMMAND_ERROR_IS_FATAL ANY)
if(NOT changed STREQUAL "")
  message(WARNING "Changes not committed are not in the archive, which holds the commit:\n${changed}")
endif()

set(name sieve-${VERSION})
set(version_file ${OUTPUT_DIR}/${name}.version/VERSION)
file(WRITE ${version_file} "${VERSION}\n${VERSION_EPOCH}\n")
execute_process(
  COMMAND ${GIT} -C ${SOURCE_DIR} -c tar.umask=022 archive --format=tar --prefix=${name}/ --add-file=${version_file} HEAD
  COMMAND ${GZIP} -9n
  OUTPUT_FILE ${OUTPUT_DIR}/${name}.tar.gz COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${OUTPUT_DIR}/${name}.version)
file(SHA256 ${OUTPUT_DIR}/${name}.tar.gz checksum)
file(WRITE ${OUTPUT_DIR}/${name}.tar.gz.sha256 "${checksum}  ${name}.tar.gz\n")
message("Made ${OUTPUT_DIR}/${name}.tar.gz and its checksum, ${name}.tar.gz.sha256")
