# BLAKE3 from the official C sources that Debian ships, with the x86-64 assembly kernels and
# runtime dispatch: a portable-only build is several times slower.
file(GLOB KOVRA_BLAKE3_DIRS LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(SORT KOVRA_BLAKE3_DIRS)
list(POP_BACK KOVRA_BLAKE3_DIRS KOVRA_BLAKE3_DIR)
if(NOT KOVRA_BLAKE3_DIR OR NOT EXISTS ${KOVRA_BLAKE3_DIR}/blake3.c)
  message(FATAL_ERROR "The BLAKE3 C sources were not found; install librust-blake3-dev (./dev.sh setup).")
endif()

set(KOVRA_BLAKE3_SOURCES
  ${KOVRA_BLAKE3_DIR}/blake3.c
  ${KOVRA_BLAKE3_DIR}/blake3_dispatch.c
  ${KOVRA_BLAKE3_DIR}/blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  list(APPEND KOVRA_BLAKE3_SOURCES
    ${KOVRA_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S
    ${KOVRA_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
    ${KOVRA_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S
    ${KOVRA_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
else()
  set(KOVRA_BLAKE3_PORTABLE_ONLY ON)
endif()

add_library(blake3 STATIC ${KOVRA_BLAKE3_SOURCES})
target_include_directories(blake3 SYSTEM PUBLIC ${KOVRA_BLAKE3_DIR})
# Its portable and dispatch sources define the same static helpers, so they compile one by one.
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
if(KOVRA_BLAKE3_PORTABLE_ONLY)
  target_compile_definitions(blake3 PRIVATE BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
# The sanitizers have nothing to say about the vendored hash and would slow every test that hashes.
target_compile_options(blake3 PRIVATE -O3 -fno-sanitize=all)
