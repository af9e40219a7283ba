# SPDX-License-Identifier: BSD-2-Clause
# The hardening Debian builds its packages with (`dpkg-buildflags` with
# hardening=+all on trixie): stack protector, _FORTIFY_SOURCE, format
# checks, full RELRO with immediate binding, a position-independent
# executable, and, on the processors where trixie adds them, stack clash
# protection and control-flow protection (CET on x86-64, branch protection on
# arm64), each where the compiler takes it. Left out of the sanitizer and fuzz
# builds, whose runtimes do checks of their own and catch what _FORTIFY_SOURCE
# would hide.
include(CheckPIESupported)
include(CheckCXXCompilerFlag)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -Wdate-time
                    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
# _FORTIFY_SOURCE works only with the optimiser on.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)

# A 32-bit build on an x86-64 machine (-m32) is an i386 build, which trixie
# gives neither of these.
if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(sieve_processor_hardening -fstack-clash-protection -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(sieve_processor_hardening -fstack-clash-protection -mbranch-protection=standard)
endif()
foreach(flag IN LISTS sieve_processor_hardening)
  string(MAKE_C_IDENTIFIER "SIEVE_HAS${flag}" flag_variable)
  check_cxx_compiler_flag(${flag} ${flag_variable})
  if(${flag_variable})
    add_compile_options(${flag})
  endif()
endforeach()
