# add_efi_image: links a UEFI image (.efi, PE32+) with lld-link. Firmware
# flavour only; cmake/EfiToolchain.cmake makes this file part of project().
#
#   add_efi_image(<name>
#                 ENTRY <symbol>          image entry, an extern "C" EFIAPI function
#                 SUBSYSTEM <efi_boot_service_driver|efi_runtime_driver|efi_application>
#                 LIBS <driver libraries...>
#                 [SOURCES <files...>])
#
# The image is written to ${CMAKE_BINARY_DIR}/images/<name>.efi. At the end of
# the configure step images/manifest.json lists every image of the build with
# its path and subsystem; the host flavour's tests and the QEMU runner find the
# images through it, and tell "not built yet" apart from "not part of the
# build".
include_guard(GLOBAL)

if(NOT UEFI_FIRMWARE_BUILD OR CMAKE_PROJECT_NAME STREQUAL "CMAKE_TRY_COMPILE")
  return()
endif()

set(EFI_IMAGE_OUTPUT_DIR ${CMAKE_BINARY_DIR}/images)
set(EFI_IMAGE_MANIFEST ${EFI_IMAGE_OUTPUT_DIR}/manifest.json)

# An image made only of libraries still needs one source file for CMake.
set(_efi_empty_source ${CMAKE_BINARY_DIR}/generated/EfiImageNoSources.cpp)
if(NOT EXISTS ${_efi_empty_source})
  file(WRITE ${_efi_empty_source} "// The image's code comes from its libraries.\n")
endif()

function(add_efi_image name)
  cmake_parse_arguments(E "" "ENTRY;SUBSYSTEM" "LIBS;SOURCES" ${ARGN})
  if(E_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_efi_image(${name}): unknown arguments ${E_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT E_ENTRY)
    message(FATAL_ERROR "add_efi_image(${name}): ENTRY <symbol> is required")
  endif()
  set(subsystems efi_boot_service_driver efi_runtime_driver efi_application)
  if(NOT E_SUBSYSTEM IN_LIST subsystems)
    message(FATAL_ERROR "add_efi_image(${name}): SUBSYSTEM must be one of ${subsystems}")
  endif()

  set(sources ${E_SOURCES})
  if(NOT sources)
    set(sources ${_efi_empty_source})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${E_LIBS} driver_options)
  set_target_properties(${name} PROPERTIES
    SUFFIX .efi
    RUNTIME_OUTPUT_DIRECTORY "$<1:${EFI_IMAGE_OUTPUT_DIR}>")
  # lld-link keeps base relocations for any image that is not /fixed, and
  # firmware loads images wherever it has room, so /dynamicbase is spelled
  # out rather than left to a default. No default library exists in firmware.
  # Sections stay 4 KiB-aligned in memory; in the file their data is packed
  # at 32-byte steps instead of 512 (the loader copies each section from its
  # file offset to its address), which saves up to 511 bytes of padding per
  # section in flash. The map file beside the image feeds the size report.
  target_link_options(${name} PRIVATE
    /subsystem:${E_SUBSYSTEM}
    /entry:${E_ENTRY}
    /nodefaultlib
    /dynamicbase
    /opt:ref
    /filealign:32
    /map:${EFI_IMAGE_OUTPUT_DIR}/${name}.map
    /debug:none)

  set_property(GLOBAL APPEND PROPERTY EFI_IMAGES ${name})
  set_property(GLOBAL PROPERTY EFI_IMAGE_SUBSYSTEM_${name} ${E_SUBSYSTEM})
endfunction()

function(_efi_write_image_manifest)
  get_property(images GLOBAL PROPERTY EFI_IMAGES)
  set(json "{}")
  string(JSON json SET "${json}" images "{}")
  foreach(image IN LISTS images)
    get_property(subsystem GLOBAL PROPERTY EFI_IMAGE_SUBSYSTEM_${image})
    string(JSON json SET "${json}" images ${image}
           "{\"path\": \"${EFI_IMAGE_OUTPUT_DIR}/${image}.efi\", \"subsystem\": \"${subsystem}\"}")
  endforeach()
  file(CONFIGURE OUTPUT ${EFI_IMAGE_MANIFEST} CONTENT "${json}\n" @ONLY)
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _efi_write_image_manifest)
