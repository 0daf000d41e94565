#!/usr/bin/env bash
# One fuzz target as a test: replay its regression inputs, then fuzz it for
# SECONDS from its seed corpus. A crash, a sanitizer report or a broken rule
# fails the run; the input is kept as BINARY_DIR/artifacts/NAME-crash-... and
# belongs under regressions/NAME/ once the fault is fixed.
#   run_fuzz_target.sh EXECUTABLE NAME SECONDS SOURCE_DIR BINARY_DIR
set -euo pipefail
exe="$1" name="$2" seconds="$3" src="$4" bin="$5"
work="$bin/corpus/$name"
artifacts="$bin/artifacts"
mkdir -p "$work" "$artifacts"

regressions=("$src/regressions/$name"/*)
if [ -e "${regressions[0]}" ]; then
  "$exe" -runs=1 "${regressions[@]}"
fi

seeds=()
[ -d "$src/corpus/$name" ] && seeds=("$src/corpus/$name")
exec "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/$name-" "$work" "${seeds[@]}"
