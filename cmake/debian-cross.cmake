# Cross build for another Debian architecture with Debian's cross compiler, its tests run under qemu.
# SPDX-License-Identifier: BSD-2-Clause
#
# SIEVE_CROSS_PROCESSOR names the processor as the GNU triplet does (aarch64,
# s390x). Needs: g++-<processor>-linux-gnu, qemu-user, and for the tests
# libgtest-dev:<Debian architecture> (after `dpkg --add-architecture`).
if(NOT SIEVE_CROSS_PROCESSOR)
  message(FATAL_ERROR "set SIEVE_CROSS_PROCESSOR to the target processor, for instance aarch64 or s390x")
endif()
# The compiler's checks configure projects of their own, which need it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SIEVE_CROSS_PROCESSOR)
set(triplet ${SIEVE_CROSS_PROCESSOR}-linux-gnu)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SIEVE_CROSS_PROCESSOR})

set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})

# The target's libraries and packages come from its own multiarch folders,
# the build's programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Every test, and every program a test starts, runs through this.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${SIEVE_CROSS_PROCESSOR} -L /usr/${triplet})
