# 32-bit x86 from an x86-64 Debian machine, with g++ -m32: needs g++-N-multilib
# for the default g++ N, and for the tests libgtest-dev:i386.
# SPDX-License-Identifier: BSD-2-Clause
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# The 32-bit build finds <asm/...> through /usr/include/asm, which Debian's
# gcc-multilib gives; gcc-multilib cannot stand beside the cross compilers,
# and where it is missing a folder of the build's own gives the same.
if(NOT EXISTS /usr/include/asm)
  set(sieve_m32_include ${CMAKE_BINARY_DIR}/m32-include)
  file(MAKE_DIRECTORY ${sieve_m32_include})
  file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm ${sieve_m32_include}/asm SYMBOLIC)
  string(APPEND CMAKE_CXX_FLAGS_INIT " -isystem ${sieve_m32_include}")
endif()
