# SPDX-License-Identifier: BSD-2-Clause
# The hardening Debian builds its packages with (`dpkg-buildflags` with
# hardening=+all on bookworm): stack protector, _FORTIFY_SOURCE, format
# checks, full RELRO with immediate binding, and a position-independent
# executable. Left out of the sanitizer and fuzz builds, whose runtimes do
# checks of their own and catch what _FORTIFY_SOURCE would hide.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -Wdate-time
                    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
# _FORTIFY_SOURCE works only with the optimiser on.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)
