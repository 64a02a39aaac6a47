// Seal-data detection in-process (the functions are not exported from the
// module) beside one bare decode of the same bytes.
#include "base/ca_map.h"
#include "bench_pairs.h"
#include "seal_values.h"
#include "sealdata/seal_version.h"

namespace {

// SignedValueV4 takes 1024 off this for the other fields: 204800 - 1024 leaves a picture of 203776
// bytes.
constexpr std::size_t kSize = 200 * 1024;

void Classify(benchmark::State& state) {
  // Built before the loop, so encoding the value is not timed.
  const std::string bytes = bench::SignedValueV4(kSize);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (auto _ : state) benchmark::DoNotOptimize(GetOESVersionForValue(data, static_cast<long>(bytes.size())));
}

void ClassifyAndCollect(benchmark::State& state) {
  const std::string bytes = bench::SignedValueV4(kSize);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // One map serves the whole run, so from the second iteration on the collecting call receives a
  // map already used.
  CCA_ObjMap<CCA_String, CCA_String> extensions;
  for (auto _ : state) {
    // Any result other than 4 would skip the collection and leave detection alone being timed.
    if (GetOESVersionForValue(data, static_cast<long>(bytes.size())) == 4) {
      GetBMInfoForValue(data, static_cast<long>(bytes.size()), extensions);
    }
    benchmark::DoNotOptimize(extensions.GetCount());
  }
}

// The argument is built before BareDecode starts its timed loop.
void Bare(benchmark::State& state) { bench::BareDecode(state, bench::SignedValueV4(kSize)); }

}  // namespace

int main(int argc, char** argv) {
  const std::string goal = "vs one bare d2i_ASN1_SEQUENCE_ANY of the value";
  auto micro = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); };
  bench::AddPair("detect/version/200KiB", 0, goal, Classify, Bare, micro);
  bench::AddPair("detect/version+extensions/200KiB", 1.5, goal, ClassifyAndCollect, Bare, micro);
  return bench::Main(argc, argv);
}
