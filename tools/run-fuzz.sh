#!/usr/bin/env bash
# Runs the fuzz targets for as long as asked, all at once: each replays its
# regression inputs, then fuzzes from its seed corpus and the inputs earlier
# runs kept (BUILD_DIR-asan-clang/fuzz/corpus/). A crash leaves its input in
# BUILD_DIR-asan-clang/fuzz/artifacts/; once fixed it goes under
# fuzz/regressions/<target>/ with a regression test beside the fix.
#
#   tools/run-fuzz.sh [SECONDS [TARGET...]]     default: 600 s, every target
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
shift || true
"$root/tools/install-deps.sh"

build="${BUILD_DIR:-$root/build}-asan-clang"
jobs="${JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DHOST_FUZZERS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

pids=()
for target in "${targets[@]}"; do
  "$root/fuzz/run_fuzz_target.sh" "$build/fuzz/$target" "$target" "$seconds" "$root/fuzz" "$build/fuzz" \
    >"$build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for index in "${!targets[@]}"; do
  if wait "${pids[$index]}"; then status=ok; else status=FAILED; failed=1; fi
  runs="$(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$build/fuzz/${targets[$index]}.log" | grep -Eo '[0-9]+$' || echo '?')"
  echo "${targets[$index]}: $status, $runs executions ($build/fuzz/${targets[$index]}.log)"
done
exit "$failed"
