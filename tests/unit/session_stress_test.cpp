// The session pool under load: sixteen host threads open, use and give back
// sessions over four providers while another thread keeps changing the pool's
// limits. Each thread follows its own seeded random order: its calls are the
// same on every run, their interleaving is not. Rounds per thread come from
// OESPLUGIN_STRESS_ROUNDS (default 300).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "utility/zmjson.h"

namespace oestest {
namespace {

constexpr int kThreads = 16;
constexpr int kDefaultRounds = 300;
constexpr const char* kLimitText = "The number of open sessions exceeds the maximum limit";

int Rounds() {
  const char* text = std::getenv("OESPLUGIN_STRESS_ROUNDS");
  if (text == nullptr) return kDefaultRounds;
  char* end = nullptr;
  const long rounds = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || rounds <= 0 || rounds > 1000000) return kDefaultRounds;
  return static_cast<int>(rounds);
}

ZMSharedPtr<ZMJson> Options(const char* json) { return ZMJsonFactory::ParseJsonString(json, -1); }

std::string Text(const CCA_String& s) { return s.Bytes(); }

// Which sessions of one provider are held by a host thread right now. A
// session handed to two threads at once, or one the provider never opened,
// fails the claim. Relaxed atomics: the flags add no ordering between the
// threads that the pool's own lock would not give.
class Holders {
 public:
  explicit Holders(int maxSessions) : m_held(static_cast<size_t>(maxSessions)) {}
  bool Claim(OESSESSION_HANDLE s) {
    std::atomic<bool>* flag = Flag(s);
    return flag != nullptr && !flag->exchange(true, std::memory_order_relaxed);
  }
  void Release(OESSESSION_HANDLE s) { Flag(s)->store(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool>* Flag(OESSESSION_HANDLE s) {
    const std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(s);
    if (bits < FakeProvider::kFirstSession || (bits - FakeProvider::kFirstSession) % FakeProvider::kSessionStep) {
      return nullptr;
    }
    const std::uintptr_t index = (bits - FakeProvider::kFirstSession) / FakeProvider::kSessionStep;
    return index < m_held.size() ? &m_held[index] : nullptr;
  }
  std::vector<std::atomic<bool>> m_held;
};

// Gives the parameters every forwarded call asks for.
class PlainCallback : public OESCallback {
 public:
  int GetExtendParam(const CCA_String&, const CCA_String&, CCA_String& value) override {
    value = MockCallback::kDefaultValues;
    return 0;
  }
  int CallbackLogin(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE) override { return 0; }
};

class SessionStress : public DeviceTest {
 protected:
  struct Tally {
    int attempts = 0;
    int opened = 0;
    int refused = 0;
  };

  SessionStress() {
    // Shared locks order the threads' calls and hide races from the
    // sanitizer: only trouble is logged, the callback and the providers are
    // plain objects (a mock takes one lock for all mocks).
    host.Logger().SetThreshold(ZMLOG_WARNING);
    device->SetOESCallback(&context, &plainCallback);  // forwarded calls also exchange parameters
    for (const char* name : {"StressA", "StressB", "StressC", "StressD"}) {
      fakes.push_back(std::make_shared<FakeProvider>(name));
      oesplugin::GlobalData()->Plugins().AddOESPlugin(fakes.back());
    }
  }

  static OESPLUGIN_HANDLE HandleOf(FakeProvider& fake) { return static_cast<CRF_OESPlugin*>(&fake); }

  // One to three forwarded calls on a held session; all of them succeed.
  bool UseSession(std::mt19937& random, ZMCallContext& ctx, FakeProvider& fake, OESSESSION_HANDLE s, int thread) {
    const OESPLUGIN_HANDLE handle = HandleOf(fake);
    for (int calls = 1 + static_cast<int>(random() % 3); calls > 0; --calls) {
      CCA_String out;
      switch (random() % 4) {
        case 0:
          if (!device->GetSeal(&ctx, handle, s, "seal-002", out) || Text(out) != FakeProvider::SealData("seal-002")) {
            ADD_FAILURE() << "GetSeal on " << fake.GetName();
            return false;
          }
          break;
        case 1: {
          const std::string digest = "digest-" + std::to_string(thread);
          const CCA_String inputs[5] = {digest.c_str(), "2", "3", "4", "5"};
          if (!device->Sign(&ctx, handle, s, inputs, out) || Text(out) != "SIGNED:" + digest) {
            ADD_FAILURE() << "Sign on " << fake.GetName();
            return false;
          }
          break;
        }
        case 2:
          if (!device->GetSignMethod(&ctx, handle, s, out)) {
            ADD_FAILURE() << "GetSignMethod on " << fake.GetName();
            return false;
          }
          break;
        default:
          if (device->Login(&ctx, handle, s, "user", "secret") != 0) {
            ADD_FAILURE() << "Login on " << fake.GetName();
            return false;
          }
          break;
      }
      if (ctx.HasError()) {
        ADD_FAILURE() << "forwarded call reported " << ctx.ErrorText();
        return false;
      }
    }
    return true;
  }

  void Worker(int thread, int rounds, std::vector<Holders>& holders, Tally& tally) {
    std::mt19937 random(0x5E55u + static_cast<unsigned>(thread));
    ZMCallContext ctx;
    // Null, the two real answers, and options the pool must read as "not
    // remove": a parse failure gives null, the rest have no boolean member.
    const ZMSharedPtr<ZMJson> closeOptions[] = {
        nullptr,
        Options("{\"IsRemove\":true}"),
        Options("{\"IsRemove\":false}"),
        Options("{\"IsRemove\":tru"),
        Options("{\"IsRemove\":\"true\"}"),
        Options("{\"IsRemove\":1}"),
        Options("[true]"),
    };
    for (int round = 0; round < rounds; ++round) {
      ctx.Clear();
      const size_t which = random() % fakes.size();
      FakeProvider& fake = *fakes[which];
      const OESPLUGIN_HANDLE handle = HandleOf(fake);

      ++tally.attempts;
      OESSESSION_HANDLE s = nullptr;
      const bool viaGet = random() % 2 == 0;
      // A small total refuses the open. The limits keep changing, so the
      // thread tries again until it has a session: every round uses one,
      // whatever the timing.
      for (;;) {
        ctx.Clear();
        const bool opened =
            viaGet ? device->GetOESSession(&ctx, handle, s) : (s = device->OpenOESSession(&ctx, handle)) != nullptr;
        if (opened) break;
        if (s != nullptr || ctx.ErrorText() != kLimitText) {
          ADD_FAILURE() << (viaGet ? "GetOESSession" : "OpenOESSession") << " failed with \"" << ctx.ErrorText()
                        << "\"";
          return;
        }
        ++tally.refused;
        std::this_thread::yield();
      }
      if (s == nullptr || ctx.HasError()) {
        ADD_FAILURE() << "an open gave a null session or reported \"" << ctx.ErrorText() << "\"";
        return;
      }
      if (!fake.IsOpen(s) || !holders[which].Claim(s)) {
        ADD_FAILURE() << fake.GetName() << " session " << s << " is closed, unknown or held by another thread";
        return;
      }
      ++tally.opened;

      if (!UseSession(random, ctx, fake, s, thread)) return;

      const ZMSharedPtr<ZMJson>& options = closeOptions[random() % std::size(closeOptions)];
      holders[which].Release(s);
      if (!device->CloseOESSession(&ctx, handle, s, options) || ctx.HasError()) {
        ADD_FAILURE() << "CloseOESSession reported \"" << ctx.ErrorText() << "\"";
        return;
      }
    }
  }

  PlainCallback plainCallback;
  std::vector<std::shared_ptr<FakeProvider>> fakes;
};

TEST_F(SessionStress, SharedPoolUnderChangingLimits) {
  const int rounds = Rounds();
  std::vector<Holders> holders;
  // Every round opens at most one new session.
  for (size_t i = 0; i < fakes.size(); ++i) holders.emplace_back(kThreads * rounds + 1);

  std::atomic<bool> done{false};
  std::thread limits([&] {
    // Total and idle limits: defaults, no idle pool, small totals, none at all.
    const int settings[][2] = {{51, 5}, {51, 5}, {51, 0}, {2, 5}, {1, 1}, {4, 0}, {8, 2}, {0, 0}, {16, 10}, {3, 1}};
    std::mt19937 random(0xC0Fu);
    ZMCallContext ctx;
    while (!done.load()) {
      const auto& setting = settings[random() % std::size(settings)];
      device->SetSessionManagerConf(&ctx, setting[0], setting[1], nullptr);
      std::this_thread::yield();
    }
  });
  std::vector<Tally> tallies(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { Worker(t, rounds, holders, tallies[static_cast<size_t>(t)]); });
  }
  for (std::thread& th : threads) th.join();
  done = true;
  limits.join();

  Tally total;
  for (const Tally& t : tallies) {
    total.attempts += t.attempts;
    total.opened += t.opened;
    total.refused += t.refused;
  }
  RecordProperty("opened", total.opened);
  RecordProperty("refused", total.refused);
  ASSERT_EQ(total.attempts, kThreads * rounds);  // no thread stopped early
  EXPECT_EQ(total.opened, total.attempts);

  // With room again, every provider still gets a session and takes it back.
  device->SetSessionManagerConf(&context, 1000, 1000, nullptr);
  for (const auto& fake : fakes) {
    OESSESSION_HANDLE s = device->OpenOESSession(&context, HandleOf(*fake));
    ASSERT_NE(s, nullptr) << fake->GetName();
    EXPECT_TRUE(fake->IsOpen(s));
    EXPECT_TRUE(device->CloseOESSession(&context, HandleOf(*fake), s, nullptr));
  }
  EXPECT_FALSE(context.HasError()) << context.ErrorText();

  // No session was lost, closed twice or used after its close, and the pool
  // holds, idle, exactly the sessions the providers still have open.
  const oesplugin::SessionManager& pool = device->Sessions();
  int stillOpen = 0;
  for (const auto& fake : fakes) {
    SCOPED_TRACE(fake->GetName());
    EXPECT_EQ(fake->DoubleCloses(), 0);
    EXPECT_EQ(fake->UnknownCloses(), 0);
    EXPECT_EQ(fake->UsesAfterClose(), 0);
    EXPECT_EQ(fake->OpenCount(), fake->CloseCount() + fake->OpenSessions());
    stillOpen += fake->OpenSessions();

    const oesplugin::PluginInfo* info = pool.Find(CCA_String(fake->GetName().c_str()));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->busy.empty());
    const std::set<OESSESSION_HANDLE> idle(info->idle.begin(), info->idle.end());
    EXPECT_EQ(idle.size(), info->idle.size()) << "a session is pooled twice";
    EXPECT_EQ(static_cast<int>(idle.size()), fake->OpenSessions());
    for (OESSESSION_HANDLE s : idle) EXPECT_TRUE(fake->IsOpen(s)) << s;
  }
  EXPECT_EQ(stillOpen, pool.TotalPooled());
  EXPECT_EQ(pool.TotalPooled(), pool.TotalIdle());
  EXPECT_EQ(LinesAt(ZMLOG_ERROR), std::vector<std::string>());
  EXPECT_EQ(LinesAt(ZMLOG_WARNING), std::vector<std::string>());
}

}  // namespace
}  // namespace oestest
