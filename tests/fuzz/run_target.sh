#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time: new inputs go to a fresh work
# folder, never into the committed seeds; a finding is kept there as an
# artifact and the run fails. The seeds are the committed folder SEEDS and
# what WRITER (write_seeds) writes from the unit tests' case tables for this
# target. Usage: run_target.sh BINARY SECONDS SEEDS WORK WRITER
set -euo pipefail
binary=$1 seconds=$2 seeds=$3 work=$4 writer=$5
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
"$writer" "$(basename "$binary")" "$work/table_seeds"
dict=()
if [ -f "$seeds.dict" ]; then dict=(-dict="$seeds.dict"); fi
status=0
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${dict[@]}" \
  "$work/corpus" "$seeds" "$work/table_seeds" || status=$?
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
  echo "fuzz finding in $binary; inputs kept in $work/artifacts" >&2
  exit 1
fi
