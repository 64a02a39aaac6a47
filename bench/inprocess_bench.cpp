// In-process benchmarks of what the module does not export: seal-data
// detection beside one bare decode of the same bytes, and the session pool's
// own work under the session lock beside the lock alone (the module's
// session pair adds two host calls with their frames to this).
#include <vector>

#include "base/ca_map.h"
#include "base/ca_sync.h"
#include "bench_pairs.h"
#include "cheap_provider.h"
#include "seal_values.h"
#include "sealdata/seal_version.h"
#include "session/session_manager.h"

namespace {

constexpr std::size_t kSize = 200 * 1024;

void Classify(benchmark::State& state) {
  const std::string bytes = bench::SignedValueV4(kSize);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (auto _ : state) benchmark::DoNotOptimize(GetOESVersionForValue(data, static_cast<long>(bytes.size())));
}

void ClassifyAndCollect(benchmark::State& state) {
  const std::string bytes = bench::SignedValueV4(kSize);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  CCA_ObjMap<CCA_String, CCA_String> extensions;
  for (auto _ : state) {
    if (GetOESVersionForValue(data, static_cast<long>(bytes.size())) == 4) {
      GetBMInfoForValue(data, static_cast<long>(bytes.size()), extensions);
    }
    benchmark::DoNotOptimize(extensions.GetCount());
  }
}

void Bare(benchmark::State& state) { bench::BareDecode(state, bench::SignedValueV4(kSize)); }

// One pool and its lock, as the device object holds them.
struct Pool {
  oesplugin::SessionManager sessions;
  CCA_MutexObject lock;
  CheapProvider provider{"Cheap_pool"};
  std::vector<OESSESSION_HANDLE> held;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

// The pool steps of OpenOESSession and CloseOESSession (no IsRemove) on a
// warm pool, each under the lock.
void PoolPair(benchmark::State& state, int busy) {
  Pool& pool = ThePool();
  if (state.thread_index() == 0) {
    pool.sessions.SetLimits(5000, 5);
    CCA_String error;
    while (static_cast<int>(pool.held.size()) < busy) {
      OESSESSION_HANDLE session = nullptr;
      CCA_MutexLock lock(pool.lock);
      if (!pool.sessions.AcquireSession(&pool.provider, session, error)) {
        pool.sessions.OpenSession(&pool.provider, session, error);
      }
      pool.held.push_back(session);
    }
  }
  for (auto _ : state) {
    OESSESSION_HANDLE session = nullptr;
    CCA_String error;
    {
      CCA_MutexLock lock(pool.lock);
      if (!pool.sessions.AcquireSession(&pool.provider, session, error)) {
        pool.sessions.OpenSession(&pool.provider, session, error);
      }
    }
    {
      CCA_MutexLock lock(pool.lock);
      oesplugin::PluginInfo* info = pool.sessions.GetPluginInfo(&pool.provider, error);
      if (info != nullptr) pool.sessions.ReturnToIdle(*info, session);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string goal = "vs one bare d2i_ASN1_SEQUENCE_ANY of the value";
  auto micro = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); };
  bench::AddPair("detect/version/200KiB", 0, goal, Classify, Bare, micro);
  bench::AddPair("detect/version+extensions/200KiB", 1.5, goal, ClassifyAndCollect, Bare, micro);
  for (int busy : {0, 1000}) {
    bench::AddPair(
        "pool/busy:" + std::to_string(busy), 1.5, "the pool's steps under the lock vs the lock taken twice",
        [busy](benchmark::State& s) { PoolPair(s, busy); }, bench::LockTwice,
        [](benchmark::internal::Benchmark* b) { b->Threads(1)->Threads(2)->Threads(4)->UseRealTime(); });
  }
  return bench::Main(argc, argv);
}
