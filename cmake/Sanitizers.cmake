# Host flavour under the sanitizers: every host target (driver code, the
# simulated firmware, the doubles and the tests) built with AddressSanitizer
# and UndefinedBehaviorSanitizer, each report fatal (-fno-sanitize-recover).
# Works with g++ and clang++. The firmware flavour never sees these flags: it
# is left out of a sanitizer build (cmake/FirmwareLayout.cmake's switch).
#
#   -DHOST_SANITIZERS=ON   ASan + UBSan over the whole host suite
#   -DHOST_FUZZERS=ON      (clang++ only, implies HOST_SANITIZERS) also the
#                          libFuzzer targets under fuzz/; all code carries the
#                          coverage instrumentation libFuzzer steers by
#
# Under ASan the simulated firmware's pool poisons its guard bands and freed
# blocks (platform/host/Pool.cpp), so an over-read of a block or a read after
# FreePool is reported.
include_guard(GLOBAL)

option(HOST_SANITIZERS "Build the host flavour with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(HOST_FUZZERS "Build the libFuzzer targets under fuzz/ (clang++; implies HOST_SANITIZERS)" OFF)

if(HOST_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HOST_FUZZERS needs clang++ (libFuzzer); configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(HOST_SANITIZERS ON CACHE BOOL "" FORCE)
endif()

if(NOT HOST_SANITIZERS OR UEFI_FIRMWARE_BUILD)
  return()
endif()

# The images are built by their own toolchain without these flags; a
# sanitizer build tree holds the host flavour only.
set(BUILD_FIRMWARE_FLAVOUR OFF CACHE BOOL "Build the .efi images as part of the host build" FORCE)

set(HOST_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Also the checks g++ has no counterpart for.
  list(APPEND HOST_SANITIZER_FLAGS -fsanitize=float-divide-by-zero,local-bounds)
endif()
if(HOST_FUZZERS)
  list(APPEND HOST_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
endif()
add_compile_options(${HOST_SANITIZER_FLAGS})
add_link_options(${HOST_SANITIZER_FLAGS})
