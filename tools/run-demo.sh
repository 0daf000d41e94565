#!/usr/bin/env bash
# The main job: builds both flavours, boots OVMF under QEMU with the
# reference platform and both drivers loaded from our firmware volume, and
# shows what the drivers installed (interfaces, languages, SMBIOS records).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"

build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build" -j "$(nproc)"
exec python3 "$root/platform/qemu/demo.py" --firmware-dir "$build/firmware" \
  --smbios-check "$build/tools/smbios/smbios-check" "$@"
