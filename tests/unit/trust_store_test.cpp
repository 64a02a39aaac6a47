// The provider's store of trusted certificates.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "device_fixture.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgReferee;

// Matches a session the provider has opened and not yet closed: the call's own.
auto OpenIn(MockProvider& provider) {
  return ::testing::Truly([&provider](OESSESSION_HANDLE s) { return provider.fake().IsOpen(s); });
}

CCA_StringArray List(std::initializer_list<CCA_String> items) {
  CCA_StringArray list;
  for (const CCA_String& item : items) list.Add(item);
  return list;
}

using TrustStoreTest = DeviceTest;

TEST_F(TrustStoreTest, ImportChecksArgumentsInOrderBeforeTheProvider) {
  EXPECT_CALL(*provider, ImportTrustCert(_, _, _)).Times(0);
  CCA_StringArray empty;
  CCA_StringArray one = List({"a.cer"});
  const struct {
    CCA_StringArray* paths;
    int type;
    const char* text;
  } rows[] = {
      {&empty, 7, "CertPath list is empty!"},  // the empty list is reported first
      {&empty, 2, "CertPath list is empty!"},
      {&one, 1, "Certificate trust source type error!"},
      {&one, 4, "Certificate trust source type error!"},
      {nullptr, 2, "Parameter error"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    context.Clear();
    EXPECT_EQ(device->ImportTrustCert(&context, Handle(), session, row.paths, row.type), -1);
    ASSERT_EQ(context.Records().size(), 1u);
    EXPECT_EQ(context.ErrorCode(), 0x2000002);
    EXPECT_EQ(context.ErrorText(), row.text);
  }
}

TEST_F(TrustStoreTest, ImportHandsThePathsOverAndReportsFailures) {
  CCA_StringArray paths = List({"a.cer", CCA_String("b\0.cer", 6)});
  const std::vector<std::string> expected = {"a.cer", std::string("b\0.cer", 6)};
  EXPECT_CALL(*provider, ImportTrustCert(session, expected, 2)).WillOnce(Return(0));
  EXPECT_CALL(*provider, ImportTrustCert(session, expected, 3)).WillOnce(Return(10));
  EXPECT_CALL(*provider, GetErrMessage(session, 10, "ImportTrustCert"));
  EXPECT_EQ(device->ImportTrustCert(&context, Handle(), session, &paths, 2), 0);
  EXPECT_FALSE(context.HasError());
  EXPECT_EQ(device->ImportTrustCert(&context, Handle(), session, &paths, 3), 10);
  EXPECT_EQ(context.ErrorCode(), 0x2000028);
  EXPECT_EQ(context.ErrorText(), "fake error 10 in ImportTrustCert");
}

TEST_F(TrustStoreTest, DeleteChecksItsListBeforeOpeningASession) {
  EXPECT_CALL(*provider, OpenSession(_)).Times(0);
  CCA_StringArray empty;
  EXPECT_EQ(device->DeleteTrustCert(&context, Handle(), &empty), -1);
  EXPECT_EQ(context.ErrorCode(), 0x2000002);
  EXPECT_EQ(context.ErrorText(), "Cert list is empty!");
  EXPECT_EQ(device->DeleteTrustCert(&context, Handle(), nullptr), -1);
  EXPECT_EQ(context.ErrorText(), "Parameter error");
}

TEST_F(TrustStoreTest, DeleteWorksInItsOwnSessionAndClosesItOnFailure) {
  CCA_StringArray certs = List({"c1", "c2"});
  EXPECT_CALL(*provider, DeleteTrustCert(OpenIn(*provider), std::vector<std::string>{"c1", "c2"}))
      .WillOnce(Return(512))
      .WillOnce(Return(0));
  EXPECT_CALL(*provider, GetErrMessage(OpenIn(*provider), 512, "DeleteTrustCert"));
  EXPECT_EQ(device->DeleteTrustCert(&context, Handle(), &certs), 512);
  EXPECT_EQ(context.ErrorCode(), 0x2000027);
  EXPECT_EQ(context.ErrorText(), "fake error 512 in DeleteTrustCert");
  EXPECT_EQ(provider->fake().OpenCount(), 1);
  EXPECT_EQ(provider->fake().OpenSessions(), 0);

  context.Clear();
  EXPECT_EQ(device->DeleteTrustCert(&context, Handle(), &certs), 0);
  EXPECT_FALSE(context.HasError());
  EXPECT_EQ(provider->fake().OpenCount(), 2);
  EXPECT_EQ(provider->fake().OpenSessions(), 0);
}

TEST_F(TrustStoreTest, ImportAndDeleteNeverReachTheProviderTogether) {
  std::atomic<int> inside{0};
  std::atomic<int> peak{0};
  auto enter = [&] {
    const int now = ++inside;
    int seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --inside;
    return 0;
  };
  ON_CALL(*provider, ImportTrustCert(_, _, _)).WillByDefault([&](auto...) { return enter(); });
  ON_CALL(*provider, DeleteTrustCert(_, _)).WillByDefault([&](auto...) { return enter(); });

  constexpr int kThreads = 6;
  constexpr int kRounds = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ZMCallContext own;
      CCA_StringArray certs = List({"c"});
      for (int i = 0; i < kRounds; ++i) {
        if ((t + i) % 2 == 0) {
          device->ImportTrustCert(&own, Handle(), session, &certs, 2);
        } else {
          device->DeleteTrustCert(&own, Handle(), &certs);
        }
      }
      EXPECT_FALSE(own.HasError());
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(peak.load(), 1);
  EXPECT_EQ(provider->fake().OpenSessions(), 0);
}

TEST_F(TrustStoreTest, QueryReturnsTheProviderAnswerUnreported) {
  EXPECT_CALL(*provider, QueryTrustCert(session, std::string("c\0x", 3))).WillOnce(Return(true)).WillOnce(Return(false));
  EXPECT_TRUE(device->QueryTrustCert(&context, Handle(), session, CCA_String("c\0x", 3)));
  EXPECT_FALSE(device->QueryTrustCert(&context, Handle(), session, CCA_String("c\0x", 3)));
  EXPECT_FALSE(context.HasError());
}

TEST_F(TrustStoreTest, ChainsAreAppendedAfterTheHostsEntries) {
  StringIntArray chains;
  chains.Add(StringInt{"old", 9});
  const ProviderTrustChainList entries = {{std::string("c\0h", 3), 1}, {"ch2", -4}};
  EXPECT_CALL(*provider, GetTrustCertChains(nullptr, _)).WillOnce(DoAll(SetArgReferee<1>(entries), Return(0)));
  EXPECT_EQ(device->GetTrustCertChains(&context, Handle(), &chains), 0);
  ASSERT_EQ(chains.GetSize(), 3);
  EXPECT_EQ(chains[0].text, "old");
  EXPECT_EQ(chains[1].text.Bytes(), std::string("c\0h", 3));
  EXPECT_EQ(chains[1].value, 1);
  EXPECT_EQ(chains[2].text, "ch2");
  EXPECT_EQ(chains[2].value, -4);
}

TEST_F(TrustStoreTest, ChainsFailureAppendsNothing) {
  StringIntArray chains;
  EXPECT_CALL(*provider, GetTrustCertChains(nullptr, _))
      .WillOnce(DoAll(SetArgReferee<1>(ProviderTrustChainList{{"x", 1}}), Return(7)));
  EXPECT_CALL(*provider, GetErrMessage(nullptr, 7, "GetTrustCertChains"));
  EXPECT_EQ(device->GetTrustCertChains(&context, Handle(), &chains), 7);
  EXPECT_TRUE(chains.IsEmpty());
  EXPECT_EQ(context.ErrorText(), "fake error 7 in GetTrustCertChains");
  EXPECT_EQ(device->GetTrustCertChains(&context, Handle(), nullptr), -1);
  EXPECT_EQ(context.ErrorText(), "Parameter error");
}

TEST_F(TrustStoreTest, StoreCertificatesOnlyOnTrue) {
  CCA_StringArray certs = List({"old"});
  const std::vector<std::string> found = {std::string("t\0c", 3), "tc2"};
  EXPECT_CALL(*provider, GetTrustCertFromStore(session, _))
      .WillOnce(DoAll(SetArgReferee<1>(found), Return(true)))
      .WillOnce(DoAll(SetArgReferee<1>(found), Return(false)));
  EXPECT_TRUE(device->GetTrustCertFromStore(&context, Handle(), session, &certs));
  ASSERT_EQ(certs.GetSize(), 3);
  EXPECT_EQ(certs[1].Bytes(), found[0]);
  EXPECT_EQ(certs[2], "tc2");
  EXPECT_FALSE(device->GetTrustCertFromStore(&context, Handle(), session, &certs));
  EXPECT_EQ(certs.GetSize(), 3);
  EXPECT_FALSE(context.HasError());
  EXPECT_FALSE(device->GetTrustCertFromStore(&context, Handle(), session, nullptr));
  EXPECT_EQ(context.ErrorText(), "Parameter error");
}

TEST_F(TrustStoreTest, UpdateRefusesNegativeValues) {
  EXPECT_CALL(*provider, UpdateTrustCertChains(_, _, _)).Times(0);
  const int rows[][2] = {{-1, 0}, {0, -1}, {-5, -5}};
  for (const auto& row : rows) {
    context.Clear();
    EXPECT_EQ(device->UpdateTrustCertChains(&context, Handle(), row[0], row[1]), -1);
    EXPECT_EQ(context.ErrorCode(), 0x2000002);
    EXPECT_EQ(context.ErrorText(), "Invalid parameters!");
  }
}

TEST_F(TrustStoreTest, UpdateUsesNoSession) {
  EXPECT_CALL(*provider, UpdateTrustCertChains(nullptr, 0, 0)).WillOnce(Return(0));
  EXPECT_CALL(*provider, UpdateTrustCertChains(nullptr, 3, 4)).WillOnce(Return(1));
  EXPECT_CALL(*provider, GetErrMessage(nullptr, 1, "UpdateTrustCertChains"));
  EXPECT_EQ(device->UpdateTrustCertChains(&context, Handle(), 0, 0), 0);
  EXPECT_FALSE(context.HasError());
  EXPECT_EQ(device->UpdateTrustCertChains(&context, Handle(), 3, 4), 1);
  EXPECT_EQ(context.ErrorCode(), 0x2000026);
}

TEST_F(TrustStoreTest, MissingContextOrHandleCallsNoProvider) {
  EXPECT_CALL(*provider, OpenSession(_)).Times(0);
  EXPECT_CALL(*provider, QueryTrustCert(_, _)).Times(0);
  CCA_StringArray certs = List({"c"});
  StringIntArray chains;
  EXPECT_EQ(device->ImportTrustCert(nullptr, Handle(), session, &certs, 2), -1);
  EXPECT_EQ(device->DeleteTrustCert(nullptr, Handle(), &certs), -1);
  EXPECT_FALSE(device->QueryTrustCert(nullptr, Handle(), session, "c"));
  EXPECT_FALSE(context.HasError());
  EXPECT_EQ(device->DeleteTrustCert(&context, nullptr, &certs), -1);
  EXPECT_EQ(device->GetTrustCertChains(&context, nullptr, &chains), -1);
  EXPECT_FALSE(device->GetTrustCertFromStore(&context, nullptr, session, &certs));
  EXPECT_EQ(device->UpdateTrustCertChains(&context, nullptr, 0, 0), -1);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  for (const char* line : {"OESPlugin_OES::ImportTrustCert", "OESPlugin_OES::DeleteTrustCert",
                           "OESPlugin_OES::QueryTrustCert", "OESPlugin_OES::GetTrustCertChains",
                           "OESPlugin_OES::GetTrustCertFromStore", "OESPlugin_OES::UpdateTrustCertChains"}) {
    EXPECT_TRUE(Logged(ZMLOG_DEBUG, line)) << line;
  }
}

}  // namespace
}  // namespace oestest
