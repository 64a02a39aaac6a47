// The session pool behind OpenOESSession, GetOESSession and CloseOESSession.
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>

#include "device_fixture.h"
#include "utility/zmjson.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgReferee;

ZMSharedPtr<ZMJson> Options(const char* json) { return ZMJsonFactory::ParseJsonString(json, -1); }

class SessionPoolTest : public DeviceTest {
 protected:
  const oesplugin::PluginInfo& Record(NiceMock<MockProvider>& p) {
    const oesplugin::PluginInfo* info = device->Sessions().Find(CCA_String(p.GetName().c_str()));
    EXPECT_NE(info, nullptr);
    static const oesplugin::PluginInfo empty;
    return info ? *info : empty;
  }
  OESSESSION_HANDLE Open(NiceMock<MockProvider>& p) {
    return device->OpenOESSession(&context, static_cast<CRF_OESPlugin*>(&p));
  }
  bool Close(NiceMock<MockProvider>& p, OESSESSION_HANDLE s, ZMSharedPtr<ZMJson> options = nullptr) {
    return device->CloseOESSession(&context, static_cast<CRF_OESPlugin*>(&p), s, options);
  }
};

TEST_F(SessionPoolTest, FirstOpenCreatesTheRecordAndLogs) {
  EXPECT_CALL(*provider, OpenSession(_)).Times(1);
  OESSESSION_HANDLE s = Open(*provider);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(context.HasError());
  EXPECT_EQ(Record(*provider).busy.size(), 1u);
  char line[128];
  std::snprintf(line, sizeof line, "SessionManager::OpenSession MockOES open session:%" PRIXPTR,
                reinterpret_cast<std::uintptr_t>(s));
  EXPECT_TRUE(Logged(ZMLOG_INFO, line));
}

TEST_F(SessionPoolTest, ClosedSessionIsReused) {
  OESSESSION_HANDLE s = Open(*provider);
  EXPECT_TRUE(Close(*provider, s));
  EXPECT_EQ(Record(*provider).idle.size(), 1u);
  EXPECT_CALL(*provider, OpenSession(_)).Times(0);
  EXPECT_EQ(Open(*provider), s);
  EXPECT_EQ(Record(*provider).idle.size(), 0u);
  EXPECT_EQ(Record(*provider).busy.size(), 1u);
}

TEST_F(SessionPoolTest, SixthIdleSessionIsClosedInstead) {
  std::vector<OESSESSION_HANDLE> open;
  for (int i = 0; i < 6; ++i) open.push_back(Open(*provider));
  EXPECT_CALL(*provider, CloseSession(open[5])).Times(1);
  for (OESSESSION_HANDLE s : open) EXPECT_TRUE(Close(*provider, s));
  EXPECT_EQ(device->Sessions().TotalIdle(), 5);
  EXPECT_EQ(Record(*provider).busy.size(), 0u);
}

TEST_F(SessionPoolTest, FullIdlePoolMakesRoomForAnotherProvider) {
  auto other = AddProvider("OtherOES");
  std::vector<OESSESSION_HANDLE> open;
  for (int i = 0; i < 5; ++i) open.push_back(Open(*other));
  for (OESSESSION_HANDLE s : open) Close(*other, s);
  // The provider has a record but no idle session.
  OESSESSION_HANDLE mine = Open(*provider);
  ASSERT_NE(mine, nullptr);
  Close(*provider, mine, Options("{\"IsRemove\":true}"));
  ASSERT_EQ(device->Sessions().TotalIdle(), 5);

  // GetOESSession opens a new one without closing any.
  EXPECT_CALL(*other, CloseSession(_)).Times(0);
  OESSESSION_HANDLE viaGet = nullptr;
  EXPECT_TRUE(device->GetOESSession(&context, Handle(), viaGet));
  EXPECT_NE(viaGet, nullptr);
  ::testing::Mock::VerifyAndClearExpectations(other.get());

  // OpenOESSession closes the first idle session in pool order first.
  EXPECT_CALL(*other, CloseSession(_)).Times(1);
  EXPECT_NE(Open(*provider), nullptr);
  EXPECT_EQ(device->Sessions().TotalIdle(), 4);
  bool logged = false;
  for (const std::string& line : LinesAt(ZMLOG_INFO)) {
    logged |= line.rfind("SessionManager::RemoveIdleSession OtherOES close session ", 0) == 0;
  }
  EXPECT_TRUE(logged);
}

TEST_F(SessionPoolTest, TotalLimit) {
  device->SetSessionManagerConf(&context, 3, 5, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_NE(Open(*provider), nullptr);
  OESSESSION_HANDLE s = nullptr;
  EXPECT_FALSE(device->GetOESSession(&context, Handle(), s));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "The number of open sessions exceeds the maximum limit");
  context.Clear();
  // OpenOESSession still succeeds while fewer than the idle limit are idle:
  // it opens without the total check.
  EXPECT_NE(Open(*provider), nullptr);
  EXPECT_FALSE(context.HasError());
}

TEST_F(SessionPoolTest, OpenOESSessionFailsWithTheLastText) {
  device->SetSessionManagerConf(&context, 0, 5, nullptr);
  EXPECT_EQ(Open(*provider), nullptr);  // no record yet, and the total check refuses
  EXPECT_EQ(context.ErrorText(), "The number of open sessions exceeds the maximum limit");
}

TEST_F(SessionPoolTest, IsRemoveClosesWithTheProvider) {
  OESSESSION_HANDLE s = Open(*provider);
  EXPECT_CALL(*provider, CloseSession(s)).Times(1);
  EXPECT_TRUE(Close(*provider, s, Options("{\"IsRemove\":true}")));
  EXPECT_EQ(device->Sessions().TotalPooled(), 0);
  // Session 0, and a session in neither list: nothing happens, true.
  EXPECT_CALL(*provider, CloseSession(_)).Times(0);
  EXPECT_TRUE(Close(*provider, nullptr, Options("{\"IsRemove\":true}")));
  EXPECT_TRUE(Close(*provider, reinterpret_cast<OESSESSION_HANDLE>(0x77), Options("{\"IsRemove\":true}")));
  EXPECT_TRUE(Close(*provider, reinterpret_cast<OESSESSION_HANDLE>(0x77)));
  EXPECT_FALSE(context.HasError());
}

TEST_F(SessionPoolTest, ZeroIdleLimitClosesEveryReturnedSession) {
  device->SetSessionManagerConf(&context, 51, 0, nullptr);
  OESSESSION_HANDLE s = Open(*provider);
  EXPECT_CALL(*provider, CloseSession(s)).Times(1);
  Close(*provider, s);
}

TEST_F(SessionPoolTest, ProviderThatOpensNoSession) {
  EXPECT_CALL(*provider, OpenSession(_)).WillOnce(DoAll(SetArgReferee<0>(nullptr), Return(0)));
  EXPECT_EQ(Open(*provider), nullptr);
  EXPECT_FALSE(context.HasError());
  EXPECT_TRUE(Logged(ZMLOG_INFO, "SessionManager::OpenSession MockOES open a null session"));
  // The 0 entry stays at the head: no further provider call.
  EXPECT_CALL(*provider, OpenSession(_)).Times(0);
  EXPECT_EQ(Open(*provider), nullptr);
  OESSESSION_HANDLE s = reinterpret_cast<OESSESSION_HANDLE>(1);
  EXPECT_TRUE(device->GetOESSession(&context, Handle(), s));
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(Record(*provider).idle.size(), 1u);
}

TEST_F(SessionPoolTest, HandleAndContextChecks) {
  EXPECT_EQ(device->OpenOESSession(nullptr, Handle()), nullptr);
  EXPECT_EQ(device->OpenOESSession(&context, nullptr), nullptr);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE is NULL");
  context.Clear();
  OESSESSION_HANDLE s = nullptr;
  EXPECT_FALSE(device->GetOESSession(&context, nullptr, s));
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE is NULL");
  context.Clear();
  EXPECT_FALSE(device->CloseOESSession(&context, nullptr, s, nullptr));
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  EXPECT_FALSE(device->GetOESSession(nullptr, Handle(), s));
  EXPECT_EQ(LinesAt(ZMLOG_ERROR).size(), 2u);
}

TEST_F(SessionPoolTest, DestroyingTheDeviceClosesNothing) {
  OESSESSION_HANDLE a = Open(*provider);
  Open(*provider);
  Close(*provider, a);
  EXPECT_CALL(*provider, CloseSession(_)).Times(0);
  device.reset();
}

TEST_F(SessionPoolTest, ManagerErrorTexts) {
  oesplugin::SessionManager& pool = device->Sessions();
  CCA_String error;
  OESSESSION_HANDLE s = nullptr;
  EXPECT_FALSE(pool.AcquireSession(nullptr, s, error));
  EXPECT_EQ(error, "CRF_OESPlugin param is NULL");
  EXPECT_EQ(pool.GetPluginInfo(nullptr, error), nullptr);
  EXPECT_EQ(error, "SessionManager::GetPluginInfo plugin param is null");
  EXPECT_FALSE(pool.AcquireSession(provider.get(), s, error));
  EXPECT_EQ(error, "Not find MockOES plugin");
  EXPECT_FALSE(pool.RemoveIdleSession(error));
  EXPECT_EQ(error, "Not find idle session");
  ASSERT_TRUE(pool.OpenSession(provider.get(), s, error));
  OESSESSION_HANDLE unknown = reinterpret_cast<OESSESSION_HANDLE>(0xABC0);
  EXPECT_FALSE(pool.RemoveSession(provider.get(), unknown, error));
  EXPECT_EQ(error, "Not find ABC0 session");
}

// Many threads opening and closing sessions over two providers: afterwards
// every session the providers opened is either closed exactly once or pooled.
TEST_F(SessionPoolTest, ConcurrentOpenAndClose) {
  auto other = AddProvider("OtherOES");
  NiceMock<MockProvider>* providersUsed[] = {provider.get(), other.get()};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      ZMCallContext ctx;
      auto remove = Options("{\"IsRemove\":true}");
      for (int round = 0; round < 300; ++round) {
        NiceMock<MockProvider>& p = *providersUsed[random() % 2];
        OESSESSION_HANDLE s = device->OpenOESSession(&ctx, static_cast<CRF_OESPlugin*>(&p));
        if (s == nullptr) {
          failed = true;
          continue;
        }
        device->CloseOESSession(&ctx, static_cast<CRF_OESPlugin*>(&p), s, random() % 3 == 0 ? remove : nullptr);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_FALSE(failed);
  int stillOpen = 0;
  for (NiceMock<MockProvider>* p : providersUsed) {
    EXPECT_EQ(p->fake().DoubleCloses(), 0);
    EXPECT_EQ(p->fake().UnknownCloses(), 0);
    stillOpen += p->fake().OpenSessions();
  }
  EXPECT_EQ(stillOpen, device->Sessions().TotalPooled());
  EXPECT_EQ(device->Sessions().TotalPooled(), device->Sessions().TotalIdle());
}

}  // namespace
}  // namespace oestest
