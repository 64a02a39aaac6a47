#!/usr/bin/env bash
# Builds the benchmarks (bench/) in the default build and runs them; each
# program ends with its table of ratios, every pair's fastest repetition
# beside its goal: oes_bench_module (the loaded module with in-process
# providers), oes_bench_inprocess (seal-data detection, the session pool),
# oes_bench_components (the loaded module with real OES components, beside
# the same C calls made directly, and softoes' Sign and Verify beside bare
# OpenSSL SM2 signing and verifying the same digest) and oes_bench_documents
# (oeshost's ofd sign and ofd verify as whole processes on documents of 40,
# 160 and 640 MiB, beside cp, unzip, openssl and an inflate-and-SM3 of the
# same bytes).
#   scripts/bench.sh            every benchmark, 5 repetitions each (the
#                               documents: fastest of 3 runs)
#   scripts/bench.sh --once     every benchmark once, briefly, the documents
#                               at 2, 4 and 8 MiB (CI: it only shows that
#                               they build and run)
# Further arguments go to the programs (Google Benchmark's flags, e.g.
# --benchmark_filter=sessions). Timings are only meaningful on a quiet
# machine; nothing here fails on a missed goal.
set -euo pipefail
# The component loader skips libraries in folders that others may write: the
# build's folders and files must not be group-writable.
umask 022

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/default"
jobs="${BENCH_JOBS:-8}"

run_args=(--benchmark_repetitions=5 --benchmark_min_time=0.2)
# The component benchmarks run their repetitions in a shuffled order, so that
# a pair's two sides see the same machine however busy it gets meanwhile. (The
# module benchmarks cannot: their start-up benchmark loads and unloads the
# module again, which must happen before the one they share is loaded.)
shuffled=(--benchmark_enable_random_interleaving=true)
documents_args=()
if [ "${1:-}" = "--once" ]; then
  shift
  run_args=(--benchmark_repetitions=1 --benchmark_min_time=0.001)
  shuffled=()
  documents_args=(--once)
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOESPLUGIN_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$jobs" --target oes_bench_module oes_bench_inprocess oes_bench_components \
  oes_bench_documents

for program in oes_bench_module oes_bench_inprocess; do
  echo "== $program"
  "$build/bench/$program" "${run_args[@]}" "$@"
done
echo "== oes_bench_components"
"$build/bench/oes_bench_components" "${run_args[@]}" ${shuffled[@]+"${shuffled[@]}"} "$@"
# Whole processes, not Google Benchmark: its arguments are its own.
echo "== oes_bench_documents"
"$build/bench/oes_bench_documents" ${documents_args[@]+"${documents_args[@]}"}
