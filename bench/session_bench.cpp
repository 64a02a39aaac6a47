// The session pair (OpenOESSession then CloseOESSession on a warm pool)
// beside the session lock alone, taken and released twice as the pair takes
// it; 1, 2 and 4 threads, with 0, 100 and 1000 other sessions of the same
// provider held busy by the host.
#include <string>
#include <vector>

#include "bench_pairs.h"
#include "module_host.h"

namespace bench {
namespace {

std::vector<OESSESSION_HANDLE>& BusySessions() {
  static std::vector<OESSESSION_HANDLE> sessions;
  return sessions;
}

// Brings the number of sessions the host holds to `count`.
void HoldBusy(int count) {
  ModuleHost& host = ModuleHost::Get();
  OESPLUGIN_HANDLE handle = host.Handle(Payload::kSessions);
  host.Device().SetSessionManagerConf(host.Context(), 5000, 5, nullptr);
  std::vector<OESSESSION_HANDLE>& busy = BusySessions();
  static const ZMSharedPtr<ZMJson> remove = ZMJsonFactory::ParseJsonString("{\"IsRemove\":true}", -1);
  while (static_cast<int>(busy.size()) < count) busy.push_back(host.Device().OpenOESSession(host.Context(), handle));
  while (static_cast<int>(busy.size()) > count) {
    host.Device().CloseOESSession(host.Context(), handle, busy.back(), remove);
    busy.pop_back();
  }
}

void PluginSessionPair(benchmark::State& state, int busy) {
  ModuleHost& host = ModuleHost::Get();
  OESPLUGIN_HANDLE handle = host.Handle(Payload::kSessions);
  if (state.thread_index() == 0) HoldBusy(busy);
  for (auto _ : state) {
    OESSESSION_HANDLE session = host.Device().OpenOESSession(host.Context(), handle);
    host.Device().CloseOESSession(host.Context(), handle, session, nullptr);
  }
}

}  // namespace

void RegisterSessionBenchmarks() {
  for (int busy : {0, 100, 1000}) {
    AddPair(
        "sessions/busy:" + std::to_string(busy), 1.5, "open+close vs the session lock taken twice",
        [busy](benchmark::State& s) { PluginSessionPair(s, busy); }, LockTwice,
        [](benchmark::internal::Benchmark* b) { b->Threads(1)->Threads(2)->Threads(4)->UseRealTime(); });
  }
}

}  // namespace bench
