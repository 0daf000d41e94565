# Toolchain of the firmware flavour: clang for x86_64-unknown-windows (the
# Microsoft x64 ABI that UEFI uses), freestanding, linked by lld-link into
# PE32+ images. Configure with
#   cmake -S <src> -B <dir> -DCMAKE_TOOLCHAIN_FILE=<src>/cmake/EfiToolchain.cmake
# The host flavour does that itself through cmake/FirmwareFlavour.cmake.

set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# Read by the top-level CMakeLists.txt: driver code gets UEFI_FIRMWARE_BUILD=1.
set(UEFI_FIRMWARE_BUILD ON)

set(EFI_TARGET_TRIPLE x86_64-unknown-windows)

# Debian ships the LLVM tools both plain and with a version suffix; take the
# plain name first.
foreach(tool_names
    "CLANG_C;clang;clang-16;clang-15;clang-14"
    "CLANG_CXX;clang++;clang++-16;clang++-15;clang++-14"
    "EFI_LLD_LINK;lld-link;lld-link-16;lld-link-15;lld-link-14"
    "EFI_LLVM_AR;llvm-ar;llvm-ar-16;llvm-ar-15;llvm-ar-14"
    "EFI_LLVM_RANLIB;llvm-ranlib;llvm-ranlib-16;llvm-ranlib-15;llvm-ranlib-14")
  list(POP_FRONT tool_names tool_var)
  if(NOT ${tool_var})
    find_program(${tool_var} NAMES ${tool_names})
  endif()
  if(NOT ${tool_var})
    message(FATAL_ERROR "Firmware flavour: none of ${tool_names} found (apt-get install clang lld llvm)")
  endif()
endforeach()

set(CMAKE_C_COMPILER ${CLANG_C})
set(CMAKE_CXX_COMPILER ${CLANG_CXX})
set(CMAKE_AR ${EFI_LLVM_AR} CACHE FILEPATH "Archiver of the firmware flavour" FORCE)
set(CMAKE_RANLIB ${EFI_LLVM_RANLIB} CACHE FILEPATH "Index builder of the firmware flavour" FORCE)
set(CMAKE_LINKER ${EFI_LLD_LINK} CACHE FILEPATH "Linker of the firmware flavour" FORCE)

# Nothing can be linked without an image description, so the compiler checks
# stop at static libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# --target is given as a flag rather than as CMAKE_<LANG>_COMPILER_TARGET:
#   with the latter CMake takes clang for an MSVC look-alike and expects a
#   Windows platform; with the flag it stays the GNU-style driver it is.
# -ffreestanding: no hosted library assumed, and no loop is turned into a call
#   of a library routine (support/CompilerHelpers.cpp supplies the few the
#   code generator still emits on its own: memcpy, memset, memmove, memcmp).
# -nostdlibinc: the host's /usr/include must never leak into driver code;
#   clang's own freestanding headers stay reachable.
# -mno-stack-arg-probe: no __chkstk calls for large frames (firmware has none).
# -mno-red-zone, -fno-stack-protector: interrupt handlers may use the stack
#   below RSP, and there is no cookie runtime.
# -fno-ms-compatibility -fno-delayed-template-parsing: the same C++ dialect as
#   the host flavour's g++, so code that builds there builds here.
set(EFI_COMMON_FLAGS
  "--target=${EFI_TARGET_TRIPLE} -ffreestanding -nostdlibinc -fno-stack-protector -mno-stack-arg-probe -mno-red-zone -fno-ms-compatibility -fno-delayed-template-parsing -fno-asynchronous-unwind-tables")
set(CMAKE_C_FLAGS_INIT "${EFI_COMMON_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${EFI_COMMON_FLAGS} -fno-exceptions -fno-rtti")
# Release (what the host build makes of the firmware flavour) is built for
# size: flash is what firmware is shortest of. -Oz with link-time optimisation
# gave the smallest images that pass every test (docs/benchmarks.md has the
# measurements of -Os/-Oz with and without LTO and identical-code folding);
# switches become compare chains instead of jump tables, which in these
# drivers is smaller. RelWithDebInfo keeps -O2 for comparisons.
# Set as plain variables, not as defaults of the cached flags: a build
# directory configured while Release meant -O2 gets the size flags too.
# -DEFI_SIZE_FLAGS=... tries other settings.
set(EFI_SIZE_FLAGS "-Oz -flto -fno-jump-tables" CACHE STRING "Optimisation of the firmware flavour's Release and MinSizeRel builds")
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELEASE "${EFI_SIZE_FLAGS}")
  set(CMAKE_${lang}_FLAGS_MINSIZEREL "${EFI_SIZE_FLAGS}")
endforeach()
set(CMAKE_C_FLAGS_RELWITHDEBINFO_INIT "-O2")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-O2")

# Images are linked by lld-link directly (no compiler driver in between, so no
# default libraries or start files are ever added). add_efi_image supplies the
# subsystem, the entry point and the rest of the image options.
set(CMAKE_C_LINK_EXECUTABLE "<CMAKE_LINKER> /nologo <LINK_FLAGS> <OBJECTS> /out:<TARGET> <LINK_LIBRARIES>")
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_LINKER> /nologo <LINK_FLAGS> <OBJECTS> /out:<TARGET> <LINK_LIBRARIES>")

# add_efi_image is available to every CMakeLists.txt of the firmware flavour
# from project() on.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/EfiImage.cmake)
