#!/usr/bin/env bash
# Runs the tests of one build and ends with its summary line:
#   NAME: P passed, F failed, S skipped
# The whole CTest output goes to BUILD_DIR/stage.log; failures are shown.
#
#   run_stage.sh NAME BUILD_DIR [CTEST_ARGS...]
set -uo pipefail
name=$1 dir=$2
shift 2
log="$dir/stage.log"
(cd "$dir" && ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@") > "$log" 2>&1
status=$?
total=$(sed -n 's/.*tests passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
failed=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of.*/\1/p' "$log" | tail -n 1)
skipped=$(grep -c '(Skipped)$' "$log" || true)
if [ -z "$total" ]; then
    tail -n 40 "$log"
    echo "$name: 0 passed, 1 failed (no test ran; see $log)"
    exit 1
fi
if [ "$status" -ne 0 ]; then
    grep -B 2 -A 40 -E '\*\*\*(Failed|Timeout|Exception)|Failure' "$log" | head -n 200
fi
echo "$name: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
exit $status
