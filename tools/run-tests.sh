#!/usr/bin/env bash
# Builds both flavours and runs every test: the host tests and the runs of
# the real images inside OVMF under QEMU (label "qemu"); then the host suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, built with g++
# and with clang++, the clang tree with the fuzz targets, each fuzzed for
# FUZZ_SECONDS (default 30) after replaying its regression inputs (label
# "fuzz"). The fault sweeps are host tests and run in all three trees.
#
#   BUILD_DIR   main build tree (default build/); the sanitizer trees sit
#               beside it as BUILD_DIR-asan-gcc and BUILD_DIR-asan-clang
#   JOBS        parallel build and test jobs (default: the number of cores)
#   SANITIZERS  0 leaves the sanitizer trees and the fuzz runs out
# Arguments are passed to the main tree's ctest.
#
#   tools/run-tests.sh --host [ctest arguments]
# is the quick loop for day-to-day work: no apt-get, no firmware flavour, no
# sanitizer trees; it builds the host flavour alone in BUILD_DIR-host
# (default build-host/) and runs the host suite (label "host") there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build="${BUILD_DIR:-$root/build}"
jobs="${JOBS:-$(nproc)}"

if [ "${1:-}" = --host ]; then
  shift
  cmake -S "$root" -B "$build-host" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DBUILD_FIRMWARE_FLAVOUR=OFF
  cmake --build "$build-host" -j "$jobs"
  exec ctest --test-dir "$build-host" --output-on-failure -j "$jobs" -L host "$@"
fi

"$root/tools/install-deps.sh"

# How long each part took, for the CI log.
phase_start=$SECONDS
phase() { echo "run-tests: $1 took $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$build" -j "$jobs"
phase "main build"

failed=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" || failed=1
phase "main tests"

if [ "${SANITIZERS:-1}" != 0 ]; then
  # g++ at -O2, clang at -O0: the two compilers and optimisation levels lay
  # out code differently, and each has found what the other missed.
  cmake -S "$root" -B "$build-asan-gcc" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOST_SANITIZERS=ON \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
  cmake -S "$root" -B "$build-asan-clang" -DCMAKE_BUILD_TYPE=Debug -DHOST_FUZZERS=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFUZZ_SECONDS="${FUZZ_SECONDS:-30}"
  cmake --build "$build-asan-gcc" -j "$jobs"
  phase "g++ sanitizer build"
  cmake --build "$build-asan-clang" -j "$jobs"
  phase "clang sanitizer and fuzzer build"
  ctest --test-dir "$build-asan-gcc" --output-on-failure -j "$jobs" -L host || failed=1
  phase "g++ sanitizer tests"
  ctest --test-dir "$build-asan-clang" --output-on-failure -j "$jobs" -L 'host|fuzz' || failed=1
  phase "clang sanitizer tests and fuzz runs"
fi
exit "$failed"
