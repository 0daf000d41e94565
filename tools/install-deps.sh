#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and this
# machine lacks. Safe to run again: it only installs missing packages.
set -euo pipefail

packages=(
  cmake make g++ python3
  clang lld llvm                  # firmware flavour: x86_64-unknown-windows, lld-link, llvm-ar
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qemu-system-x86 ovmf            # real firmware runs; ovmf also ships the split Secure Boot
                                  # firmware (OVMF_CODE.secboot.fd, OVMF_VARS.ms.fd)
  shim-signed grub-efi-amd64-signed   # the signed boot chain on the Secure Boot image
  dmidecode                       # decoding the SMBIOS tables we produce
  unifont                         # the reference platform's East Asian glyphs (GNU Unifont)
  uefitool-cli                    # UEFIExtract: checks the built-in OVMF image; OVMF's own drivers for the size report
  linux-image-cloud-amd64         # an EFI-stub kernel booted on the built-in image (signed:
                                  # the Secure Boot image's chain boots it too)
  busybox-static                  # the initramfs of that boot
  tmux                            # the main command run in a terminal, as a person would (tests/qemu)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# The sanitizer and libFuzzer runtimes of the installed clang (the
# sanitizer suites and the fuzz targets of tools/run-tests.sh): Debian ships
# them as libclang-rt-<major>-dev, matching clang's major version.
clang_major="$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)"
if [ -n "$clang_major" ] && ! dpkg-query -W -f='${Status}' "libclang-rt-$clang_major-dev" 2>/dev/null | grep -q "install ok installed"; then
  echo "Installing: libclang-rt-$clang_major-dev"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "libclang-rt-$clang_major-dev"
fi
