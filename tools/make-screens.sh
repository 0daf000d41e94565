#!/usr/bin/env bash
# Pictures of every screen: installs what is missing, builds, runs the
# screen scenarios (tests/screens/) in OVMF under QEMU and saves a PNG file
# of the graphics screen at each of them into docs/screens/ (or the folder
# given with --out), then checks the pictures against the gallery. JOBS
# bounds the build jobs (default: the number of processors).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"

build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target firmware
exec python3 "$root/tools/make_screens.py" --firmware-dir "$build/firmware" \
  --gallery "$root/docs/screens/README.md" "$@"
