#!/usr/bin/env bash
# The main job: builds what the demo needs (the firmware images, then OVMF
# with the reference platform and both drivers in its own DXE volume: the
# build's `demo` target) and boots it under QEMU. The power-on prompt comes
# before anything boots (the demo password is printed first); then the UEFI
# Shell, where smbiosview shows the drivers' records.
#
# The first line says which way it runs and why:
#   a terminal  the input is a terminal: you type at the prompt on it
#   a window    --window: QEMU opens a window and you type there
#   no terminal the input is not a terminal (CI), or --script: the keys are
#               typed for you and the exit status tells whether every
#               screen was seen
# --harness: the earlier demo, in which a test application dispatches our
# volume after boot and shows what the drivers installed.
#
#   BUILD_DIR   build tree (default build/)
#   JOBS        parallel build jobs (default: the number of cores)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

mode=script
why="the input is not a terminal"
[ -t 0 ] && { mode=terminal; why="the input is a terminal"; }
case "${1:-}" in
  --window) mode=window; why="--window"; shift ;;
  --script) mode=script; why="--script"; shift ;;
  --harness) mode=harness; why="--harness" ;;
esac
case "$mode" in
  terminal) echo "run-demo: on this terminal ($why): you type at the power-on prompt here" ;;
  window) echo "run-demo: in a QEMU window ($why): you type at the power-on prompt there" ;;
  script) echo "run-demo: no terminal ($why): the demo types the keys itself and exits 0 when every screen was seen" ;;
  harness) echo "run-demo: the harness demo ($why): a test application dispatches the drivers after boot" ;;
esac

step() { echo "run-demo: $*"; }
started=$SECONDS
step "checking the packages it needs (tools/install-deps.sh)"
"$root/tools/install-deps.sh"

build="${BUILD_DIR:-$root/build}"
step "configuring $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
if [ "$mode" = harness ]; then
  step "building the firmware images"
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target firmware smbios-check
  shift
  exec python3 "$root/platform/qemu/demo.py" --firmware-dir "$build/firmware" \
    --smbios-check "$build/tools/smbios/smbios-check" "$@"
fi
step "building the firmware images and the demo's OVMF image (the 'demo' target)"
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target demo
step "built in $((SECONDS - started)) s; booting"
exec python3 "$root/platform/qemu/builtin_demo.py" --firmware-dir "$build/firmware" --mode "$mode" "$@"
