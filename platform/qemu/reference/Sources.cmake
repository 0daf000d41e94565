# The reference platform's sources that build and run in both flavours (the
# firmware image and the host tests). Included by this folder's CMakeLists.txt
# and by tests/reference/.
set(REFERENCE_PLATFORM_DIR ${CMAKE_CURRENT_LIST_DIR})

# The wide glyphs of the drivers' East Asian texts, from GNU Unifont (Debian
# package unifont), generated into the build tree.
set(REFERENCE_FONT_FILE /usr/share/unifont/unifont.hex CACHE FILEPATH "GNU Unifont's .hex file")
set(REFERENCE_FONT_GLYPHS ${CMAKE_BINARY_DIR}/generated/reference/FontGlyphs.cpp)
add_custom_command(
  OUTPUT ${REFERENCE_FONT_GLYPHS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/reference
  COMMAND ${Python3_EXECUTABLE} ${REFERENCE_PLATFORM_DIR}/make_font_package.py
          --font ${REFERENCE_FONT_FILE} --output ${REFERENCE_FONT_GLYPHS}
          ${REFERENCE_PLATFORM_DIR}/../../../strings/Languages.txt
          ${REFERENCE_PLATFORM_DIR}/../../../strings/PasswordPromptDxe.strings
  DEPENDS ${REFERENCE_PLATFORM_DIR}/make_font_package.py ${REFERENCE_FONT_FILE}
          ${REFERENCE_PLATFORM_DIR}/../../../strings/Languages.txt
          ${REFERENCE_PLATFORM_DIR}/../../../strings/PasswordPromptDxe.strings
  COMMENT "Generating the reference platform's glyph package"
  VERBATIM)
set(REFERENCE_PLATFORM_SOURCES
  ${REFERENCE_PLATFORM_DIR}/AccountPolicy.cpp
  ${REFERENCE_PLATFORM_DIR}/BmpPicture.cpp
  ${REFERENCE_PLATFORM_DIR}/Canvas.cpp
  ${REFERENCE_PLATFORM_DIR}/Config.cpp
  ${REFERENCE_PLATFORM_DIR}/Console.cpp
  ${REFERENCE_PLATFORM_DIR}/CpuRandom.cpp
  ${REFERENCE_PLATFORM_DIR}/DialogConsole.cpp
  ${REFERENCE_PLATFORM_DIR}/DialogScreen.cpp
  ${REFERENCE_PLATFORM_DIR}/Entropy.cpp
  ${REFERENCE_PLATFORM_DIR}/FingerprintSensor.cpp
  ${REFERENCE_PLATFORM_DIR}/FontPackage.cpp
  ${REFERENCE_FONT_GLYPHS}
  ${REFERENCE_PLATFORM_DIR}/KeyboardServices.cpp
  ${REFERENCE_PLATFORM_DIR}/Layouts.cpp
  ${REFERENCE_PLATFORM_DIR}/MachineRecords.cpp
  ${REFERENCE_PLATFORM_DIR}/PasswordStoreService.cpp
  ${REFERENCE_PLATFORM_DIR}/PcdInterposer.cpp
  ${REFERENCE_PLATFORM_DIR}/Platform.cpp
  ${REFERENCE_PLATFORM_DIR}/PromptServices.cpp
  ${REFERENCE_PLATFORM_DIR}/RecordStore.cpp
  ${REFERENCE_PLATFORM_DIR}/ScreenReport.cpp
  ${REFERENCE_PLATFORM_DIR}/SerialTerminal.cpp
  ${REFERENCE_PLATFORM_DIR}/TerminalKeys.cpp
  ${REFERENCE_PLATFORM_DIR}/Sha256.cpp
  ${REFERENCE_PLATFORM_DIR}/StoredPcdPresets.cpp
  ${REFERENCE_PLATFORM_DIR}/SmbiosServices.cpp
  ${REFERENCE_PLATFORM_DIR}/TextPromptConsole.cpp
)
