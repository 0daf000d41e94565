# Where the host flavour finds the firmware flavour's build: shared by
# cmake/FirmwareFlavour.cmake (which builds it) and the tests that use the
# images. The layout below the firmware build directory is set by
# cmake/EfiImage.cmake. Only sets variables, so every includer (in whatever
# directory scope) gets them: no include guard.

# OFF leaves the firmware flavour out of the host build; the image and QEMU
# tests are then not defined.
option(BUILD_FIRMWARE_FLAVOUR "Build the .efi images as part of the host build" ON)

set(FIRMWARE_BINARY_DIR ${CMAKE_BINARY_DIR}/firmware)
set(FIRMWARE_IMAGE_DIR ${FIRMWARE_BINARY_DIR}/images)
set(FIRMWARE_IMAGE_MANIFEST ${FIRMWARE_IMAGE_DIR}/manifest.json)
