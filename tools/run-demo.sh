#!/usr/bin/env bash
# The main job: builds both flavours, builds OVMF with the reference platform
# and both drivers in its own DXE volume, and boots it under QEMU. The
# power-on prompt comes before anything boots (the demo password is printed
# first); then the UEFI Shell, where smbiosview shows the drivers' records.
# On a terminal you type; --window opens a QEMU window instead; without a
# terminal (CI) the keys are typed for you and the exit status tells.
# --harness: the earlier demo, in which a test application dispatches our
# volume after boot and shows what the drivers installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"

build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build" -j "$(nproc)"
if [ "${1:-}" = "--harness" ]; then
  shift
  exec python3 "$root/platform/qemu/demo.py" --firmware-dir "$build/firmware" \
    --smbios-check "$build/tools/smbios/smbios-check" "$@"
fi
exec python3 "$root/platform/qemu/builtin_demo.py" --firmware-dir "$build/firmware" "$@"
