// Benchmarks come in pairs: "plugin/<name>" measures what the plug-in does,
// "baseline/<name>" the least the same work can cost without it. Both are
// registered together, so they run side by side in one run, and the goal
// of the pair is kept with them. After the run the ratio table lists, for
// every pair, the fastest repetition of each side, their ratio and the goal.
//
// Fault pairs are time pairs judged at the median repetition of each side,
// with a second goal: a bound on the plug-in side's minor page faults per
// call (the counter "faults/call", see CountFaults).
//
// Memory pairs compare a counter instead of times: the growth of the
// resident set over the run, in KiB, against a bound in KiB.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <string>

namespace bench {

using Body = std::function<void(benchmark::State&)>;
using Configure = std::function<void(benchmark::internal::Benchmark*)>;

// A time pair. `goal` is the largest ratio plugin/baseline the pair should
// show (0: no goal, the ratio is shown for information); `goalText` says
// what the goal compares.
void AddPair(const std::string& name, double goal, const std::string& goalText, Body plugin, Body baseline,
             const Configure& configure = Configure());

// A fault pair: the medians' ratio against `goal`, the plug-in side's
// median faults per call against `maxFaultsPerCall`.
void AddFaultPair(const std::string& name, double goal, double maxFaultsPerCall, const std::string& goalText,
                  Body plugin, Body baseline, const Configure& configure = Configure());

// A memory pair: each side sets the counter "rss_growth_KiB"; the goal is
// a bound on the plug-in's growth.
void AddMemoryPair(const std::string& name, double boundKiB, const std::string& goalText, Body plugin, Body baseline);

// Resident set size of this process, in KiB.
double ResidentKiB();
// Minor page faults of this process so far.
long MinorFaults();
// Sets the counter "faults/call" from the faults since `before`.
void CountFaults(benchmark::State& state, long before);

// The baseline of the payload benchmarks: one memcpy of `size` bytes into
// a buffer that is already there.
void MemcpyOf(benchmark::State& state, std::size_t size);

// The baseline of the session benchmarks: a lock of the base library taken
// and released twice per iteration, as an open and a close take the session
// lock.
void LockTwice(benchmark::State& state);

// Runs the registered benchmarks with the console output and the ratio
// table; the command line is Google Benchmark's.
int Main(int argc, char** argv);

}  // namespace bench
