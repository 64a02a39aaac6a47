#include "bench_pairs.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "base/ca_sync.h"

namespace bench {
namespace {

constexpr const char* kPluginPrefix = "plugin/";
constexpr const char* kBaselinePrefix = "baseline/";
constexpr const char* kGrowthCounter = "rss_growth_KiB";
constexpr const char* kFaultsCounter = "faults/call";

enum class Kind { kTime, kFaults, kMemory };

struct Pair {
  std::string name;
  double goal;
  std::string goalText;
  Kind kind;
  double maxFaultsPerCall = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<Pair>& Pairs() {
  static std::vector<Pair> pairs;
  return pairs;
}

// Every repetition of every benchmark, by its full name (arguments, threads
// and the like included), in nanoseconds; the faults counter of each
// repetition; and the largest value of the memory counter.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.benchmark_name();
      const double ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      m_times[name].push_back(ns);
      auto faults = run.counters.find(kFaultsCounter);
      if (faults != run.counters.end()) m_faults[name].push_back(static_cast<double>(faults->second));
      auto counter = run.counters.find(kGrowthCounter);
      if (counter != run.counters.end()) {
        double& largest = m_growth.emplace(name, -std::numeric_limits<double>::infinity()).first->second;
        largest = std::max(largest, static_cast<double>(counter->second));
      }
    }
  }

  void PrintTable() const {
    std::printf("\n%-52s %14s %14s %9s  %s\n", "pair (fastest repetitions, or medians where said)", "plug-in",
                "baseline", "ratio", "goal");
    for (const auto& entry : m_times) {
      const std::string& name = entry.first;
      if (name.compare(0, std::string(kPluginPrefix).size(), kPluginPrefix) != 0) continue;
      const std::string rest = name.substr(std::string(kPluginPrefix).size());
      const Pair* pair = FindPair(rest);
      if (pair == nullptr) continue;
      switch (pair->kind) {
        case Kind::kTime:
          PrintTime(rest, *pair);
          break;
        case Kind::kFaults:
          PrintFaults(rest, *pair);
          break;
        case Kind::kMemory:
          PrintMemory(rest, *pair);
          break;
      }
    }
  }

 private:
  // `rest` is the pair's name followed by what Google Benchmark appends
  // (arguments, "/threads:2", "/real_time").
  static const Pair* FindPair(const std::string& rest) {
    const Pair* best = nullptr;
    for (const Pair& pair : Pairs()) {
      if (rest.compare(0, pair.name.size(), pair.name) != 0) continue;
      if (rest.size() != pair.name.size() && rest[pair.name.size()] != '/') continue;
      if (best == nullptr || pair.name.size() > best->name.size()) best = &pair;
    }
    return best;
  }

  // The fastest repetitions of both sides.
  void PrintTime(const std::string& rest, const Pair& pair) const {
    auto plugin = m_times.find(kPluginPrefix + rest);
    auto baseline = m_times.find(kBaselinePrefix + rest);
    if (baseline == m_times.end()) return;
    const double pluginNs = *std::min_element(plugin->second.begin(), plugin->second.end());
    const double baselineNs = *std::min_element(baseline->second.begin(), baseline->second.end());
    const double ratio = pluginNs / baselineNs;
    std::string goal = pair.goalText;
    if (pair.goal > 0) {
      char limit[64];
      std::snprintf(limit, sizeof limit, "<= %gx %s", pair.goal, ratio <= pair.goal ? "met" : "MISSED");
      goal = std::string(limit) + ", " + pair.goalText;
    }
    std::printf("%-52s %11.0f ns %11.0f ns %8.2fx  %s\n", rest.c_str(), pluginNs, baselineNs, ratio, goal.c_str());
  }

  // The median repetitions of both sides, and the plug-in side's median
  // faults per call.
  void PrintFaults(const std::string& rest, const Pair& pair) const {
    auto plugin = m_times.find(kPluginPrefix + rest);
    auto baseline = m_times.find(kBaselinePrefix + rest);
    auto faults = m_faults.find(kPluginPrefix + rest);
    if (baseline == m_times.end() || faults == m_faults.end()) return;
    const double pluginNs = Median(plugin->second);
    const double baselineNs = Median(baseline->second);
    const double ratio = pluginNs / baselineNs;
    const double perCall = Median(faults->second);
    char goal[160];
    std::snprintf(goal, sizeof goal, "median <= %.1fx %s; %.2f faults/call, <= %.1f %s; ", pair.goal,
                  ratio <= pair.goal ? "met" : "MISSED", perCall, pair.maxFaultsPerCall,
                  perCall <= pair.maxFaultsPerCall ? "met" : "MISSED");
    std::printf("%-52s %11.0f ns %11.0f ns %8.2fx  %s%s\n", rest.c_str(), pluginNs, baselineNs, ratio, goal,
                pair.goalText.c_str());
  }

  void PrintMemory(const std::string& rest, const Pair& pair) const {
    auto plugin = m_growth.find(kPluginPrefix + rest);
    auto baseline = m_growth.find(kBaselinePrefix + rest);
    if (plugin == m_growth.end() || baseline == m_growth.end()) return;
    char goal[96];
    std::snprintf(goal, sizeof goal, "<= %.0f KiB growth %s, ", pair.goal,
                  plugin->second <= pair.goal ? "met" : "MISSED");
    std::printf("%-52s %10.0f KiB %10.0f KiB %9s  %s%s\n", rest.c_str(), plugin->second, baseline->second, "", goal,
                pair.goalText.c_str());
  }

  std::map<std::string, std::vector<double>> m_times;
  std::map<std::string, std::vector<double>> m_faults;
  std::map<std::string, double> m_growth;
};

}  // namespace

void AddPair(const std::string& name, double goal, const std::string& goalText, Body plugin, Body baseline,
             const Configure& configure) {
  Pairs().push_back(Pair{name, goal, goalText, Kind::kTime});
  benchmark::internal::Benchmark* measured = benchmark::RegisterBenchmark((kPluginPrefix + name).c_str(), plugin);
  benchmark::internal::Benchmark* base = benchmark::RegisterBenchmark((kBaselinePrefix + name).c_str(), baseline);
  if (configure) {
    configure(measured);
    configure(base);
  }
}

void AddFaultPair(const std::string& name, double goal, double maxFaultsPerCall, const std::string& goalText,
                  Body plugin, Body baseline, const Configure& configure) {
  AddPair(name, goal, goalText, std::move(plugin), std::move(baseline), configure);
  Pairs().back().kind = Kind::kFaults;
  Pairs().back().maxFaultsPerCall = maxFaultsPerCall;
}

void AddMemoryPair(const std::string& name, double boundKiB, const std::string& goalText, Body plugin, Body baseline) {
  Pairs().push_back(Pair{name, boundKiB, goalText, Kind::kMemory});
  for (auto* registered : {benchmark::RegisterBenchmark((kPluginPrefix + name).c_str(), plugin),
                           benchmark::RegisterBenchmark((kBaselinePrefix + name).c_str(), baseline)}) {
    registered->Iterations(1)->Unit(benchmark::kMillisecond);
  }
}

double ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

long MinorFaults() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void CountFaults(benchmark::State& state, long before) {
  state.counters["faults/call"] =
      benchmark::Counter(static_cast<double>(MinorFaults() - before), benchmark::Counter::kAvgIterations);
}

void MemcpyOf(benchmark::State& state, std::size_t size) {
  const std::vector<char> source(size, '\x5A');
  std::vector<char> target(size);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), size);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

void LockTwice(benchmark::State& state) {
  static CCA_MutexObject lock;
  for (auto _ : state) {
    { CCA_MutexLock open(lock); }
    { CCA_MutexLock close(lock); }
  }
}

int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
