// The benchmarks that run through the loaded module.
#include "bench_pairs.h"

namespace bench {
void RegisterForwardBenchmarks();
void RegisterSessionBenchmarks();
}  // namespace bench

int main(int argc, char** argv) {
  bench::RegisterForwardBenchmarks();
  bench::RegisterSessionBenchmarks();
  return bench::Main(argc, argv);
}
