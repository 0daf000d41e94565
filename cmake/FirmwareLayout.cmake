# Where the host flavour finds the firmware flavour's build: shared by
# cmake/FirmwareFlavour.cmake (which builds it) and the tests that use the
# images. The layout below the firmware build directory is set by
# cmake/EfiImage.cmake.
include_guard(GLOBAL)

set(FIRMWARE_BINARY_DIR ${CMAKE_BINARY_DIR}/firmware)
set(FIRMWARE_IMAGE_DIR ${FIRMWARE_BINARY_DIR}/images)
set(FIRMWARE_IMAGE_MANIFEST ${FIRMWARE_IMAGE_DIR}/manifest.json)
