# SPDX-License-Identifier: BSD-2-Clause
# The version a build says it is (SIEVE_VERSION), and the day it is of
# (SIEVE_VERSION_EPOCH, seconds; empty for a release, whose date is its
# entry's in CHANGELOG.md). A release's commit, tagged vX.Y.Z for the
# version in project(), is that version; any other commit is later than it:
# X.Y.Z+gitYYYYMMDD.COMMIT, the day of the commit and its first seven
# hexadecimal digits, which Debian's versions sort after X.Y.Z. An archive
# made by the `dist` target (source_archive.cmake) holds that version in its
# file VERSION; sources with
# neither git nor that file say X.Y.Z+unknown.
set(SIEVE_VERSION "")
set(SIEVE_VERSION_EPOCH "")
if(EXISTS ${PROJECT_SOURCE_DIR}/VERSION)
  file(STRINGS ${PROJECT_SOURCE_DIR}/VERSION version_lines LIMIT_COUNT 2)
  list(GET version_lines 0 SIEVE_VERSION)
  list(LENGTH version_lines version_line_count)
  if(version_line_count GREATER 1)
    list(GET version_lines 1 SIEVE_VERSION_EPOCH)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/VERSION)
else()
  find_program(GIT git)
  if(GIT AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT} -C ${PROJECT_SOURCE_DIR} log -1 --format=%H%n%ct
                    OUTPUT_VARIABLE head RESULT_VARIABLE no_head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  else()
    set(no_head 1)
  endif()
  if(no_head EQUAL 0)
    string(REPLACE "\n" ";" head "${head}")
    list(GET head 0 commit)
    list(GET head 1 commit_epoch)
    execute_process(COMMAND ${GIT} -C ${PROJECT_SOURCE_DIR} rev-parse -q --verify "refs/tags/v${PROJECT_VERSION}^{commit}"
                    OUTPUT_VARIABLE release_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(release_commit STREQUAL commit)
      set(SIEVE_VERSION ${PROJECT_VERSION})
    else()
      execute_process(COMMAND date -u -d "@${commit_epoch}" +%Y%m%d OUTPUT_VARIABLE day OUTPUT_STRIP_TRAILING_WHITESPACE
                      COMMAND_ERROR_IS_FATAL ANY)
      string(SUBSTRING ${commit} 0 7 short)
      set(SIEVE_VERSION "${PROJECT_VERSION}+git${day}.${short}")
      set(SIEVE_VERSION_EPOCH ${commit_epoch})
    endif()
    # A new commit or tag is a new version: configure again when the branch
    # or the tags move (in a clone; a worktree's are elsewhere).
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/.git)
      set(git_files HEAD packed-refs refs/tags)
      file(STRINGS ${PROJECT_SOURCE_DIR}/.git/HEAD head_ref REGEX "^ref: ")
      if(head_ref)
        string(REGEX REPLACE "^ref: " "" head_ref "${head_ref}")
        list(APPEND git_files ${head_ref})
      endif()
      foreach(git_file IN LISTS git_files)
        if(EXISTS ${PROJECT_SOURCE_DIR}/.git/${git_file})
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/.git/${git_file})
        endif()
      endforeach()
    endif()
  else()
    set(SIEVE_VERSION "${PROJECT_VERSION}+unknown")
  endif()
endif()
if(NOT SIEVE_VERSION MATCHES "^${PROJECT_VERSION}(\\+[a-z0-9.]+)?$")
  message(FATAL_ERROR "The version '${SIEVE_VERSION}' is not ${PROJECT_VERSION}, nor one after it")
endif()
# For the scripts that read a build: the package check, the source archive.
set(SIEVE_VERSION ${SIEVE_VERSION} CACHE INTERNAL "the version this build says it is")
set(SIEVE_VERSION_EPOCH "${SIEVE_VERSION_EPOCH}" CACHE INTERNAL "the day of that version, where it is not a release")
message(STATUS "sieve version ${SIEVE_VERSION}")
