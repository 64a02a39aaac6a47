#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs them all at once:
#   scripts/fuzz.sh [seconds-per-target] [extra libFuzzer arguments...]
#   FUZZ_RUNS=10000000 scripts/fuzz.sh     a fixed number of runs instead of a time
#   FUZZ_TARGETS="fuzz_cert_chain" ...     only some targets
#   FUZZ_BUILD_JOBS=4 ...                   fewer build jobs than cores
# Default 60 seconds. The seeds in fuzz/corpus/<target>/ are only read; what a
# run finds goes to a fresh directory under build/fuzz/runs/, with crash inputs
# and logs. Fails when any target fails.
set -euo pipefail

seconds="${1:-60}"
if [ $# -gt 0 ]; then shift; fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
jobs="${FUZZ_BUILD_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOESPLUGIN_BUILD_FUZZERS=ON -DOESPLUGIN_BUILD_TESTS=OFF \
  -DOESPLUGIN_SANITIZE=address,undefined
cmake --build "$build" -j "$jobs" --target fuzzers

# Longest input per target: room for the largest seed and then some, no more,
# since longer inputs only slow the runs down.
declare -A max_len=(
  [fuzz_seal_detection]=4096
  [fuzz_signed_data]=8192
  [fuzz_cert_chain]=4096
  [fuzz_image_check]=2048
  [fuzz_json_options]=2048
  [fuzz_error_json]=512
  [fuzz_ses_reader]=8192
  [fuzz_verify_detail]=1024
  [fuzz_store_index]=8192
  [fuzz_ofd_package]=16384
  [fuzz_page_text]=8192
  [fuzz_trust_anchors]=8192
  [fuzz_module_file]=2048
  [fuzz_component_text]=512
  [fuzz_length_protocol]=256
  [fuzz_time_text]=128
)
default_targets="fuzz_seal_detection fuzz_cert_chain fuzz_image_check fuzz_json_options fuzz_error_json
  fuzz_ses_reader fuzz_signed_data fuzz_verify_detail fuzz_store_index fuzz_module_file fuzz_component_text
  fuzz_length_protocol fuzz_time_text"
# The OFD targets are built only where oeshost is (64-bit POSIX).
if [ -x "$build/fuzz/fuzz_ofd_package" ]; then default_targets="$default_targets fuzz_ofd_package fuzz_page_text fuzz_trust_anchors"; fi
targets=(${FUZZ_TARGETS:-$default_targets})

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

if [ -n "${FUZZ_RUNS:-}" ]; then
  limit=(-runs="$FUZZ_RUNS")
else
  limit=(-max_total_time="$seconds")
fi

mkdir -p "$build/runs"
work="$(mktemp -d "$build/runs/$(date +%Y%m%d-%H%M%S)-XXXX")"
echo "fuzz: work directory $work"

declare -A pids
for target in "${targets[@]}"; do
  [ -n "${max_len[$target]:-}" ] || { echo "fuzz: unknown target $target" >&2; exit 2; }
  mkdir -p "$work/$target"
  # libFuzzer adds what it finds to the first directory; the seeds stay as they are.
  "$build/fuzz/$target" "${limit[@]}" -max_len="${max_len[$target]}" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$work/$target-" "$@" "$work/$target" "$root/fuzz/corpus/$target" \
    >"$work/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=()
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    result="ok"
  else
    result="FAILED"
    failed+=("$target")
  fi
  last="$(grep -E '^#[0-9]+' "$work/$target.log" | tail -n 1 || true)"
  echo "fuzz: $target: $result: $last"
done

if [ ${#failed[@]} -gt 0 ]; then
  for target in "${failed[@]}"; do
    echo "---- $target ($work/$target.log)"
    tail -n 40 "$work/$target.log"
  done
  echo "fuzz: failed: ${failed[*]}; inputs in $work" >&2
  exit 1
fi
