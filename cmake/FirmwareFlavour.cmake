# The firmware flavour as part of the host build: the same source tree,
# configured with cmake/EfiToolchain.cmake in ${CMAKE_BINARY_DIR}/firmware and
# built on every host build (its own build tool decides what is out of date).
#
# Exposed to the host side:
#   FIRMWARE_BINARY_DIR, FIRMWARE_IMAGE_DIR, FIRMWARE_IMAGE_MANIFEST
#     (cmake/FirmwareLayout.cmake), for tests;
#   target `firmware`, which tests' images come from;
#   generated/FirmwareImages.h with the same paths for host programs.
#
# -DBUILD_FIRMWARE_FLAVOUR=OFF (cmake/FirmwareLayout.cmake) leaves it out.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/FirmwareLayout.cmake)
include(ExternalProject)

configure_file(${CMAKE_CURRENT_LIST_DIR}/FirmwareImages.h.in
               ${CMAKE_BINARY_DIR}/generated/FirmwareImages.h @ONLY)

if(NOT BUILD_FIRMWARE_FLAVOUR)
  return()
endif()

# Images are built optimised whatever the host build type: that is what
# firmware runs, and the host build type is for debugging the host tests.
set(FIRMWARE_BUILD_TYPE Release CACHE STRING "Build type of the firmware flavour")

ExternalProject_Add(firmware
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${FIRMWARE_BINARY_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/firmware-step
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/EfiToolchain.cmake
    -DCMAKE_BUILD_TYPE=${FIRMWARE_BUILD_TYPE}
    -DPython3_EXECUTABLE=${Python3_EXECUTABLE}
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND ""
  USES_TERMINAL_CONFIGURE TRUE
  USES_TERMINAL_BUILD TRUE)

# What the README's main command (tools/run-demo.sh) builds and nothing else:
# the firmware images, then the demo's OVMF image with our files in its DXE
# volume (tools/make_image.py, kept in the firmware build's
# builtin-images/ for the demo to boot).
add_custom_target(demo
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/platform/qemu/builtin_demo.py
          --firmware-dir ${FIRMWARE_BINARY_DIR} --prepare
  COMMENT "Building the demo's OVMF image (our files in its DXE volume)"
  USES_TERMINAL
  VERBATIM)
add_dependencies(demo firmware)
