// Checks of the shared test doubles themselves: every other suite trusts
// their accounting, their defaults and their encodings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/der_builder.h"
#include "support/fake_provider.h"
#include "support/mock_callback.h"
#include "support/mock_provider.h"

namespace {

using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

// Upper case without separators, so expected strings must be written the same way. The loop
// variable is unsigned because a negative char would index before the table: 0xC8 gives digits 12
// and 8, "C8".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

// The handle as a number, so that tests can do arithmetic on it and keep it in a set after the
// session is closed.
std::uintptr_t Bits(OESSESSION_HANDLE session) { return reinterpret_cast<std::uintptr_t>(session); }

// --- Session accounting ---

TEST(FakeProviderSessions, ConcurrentOpenAndCloseKeepCountsConsistent) {
  FakeProvider fake;
  constexpr int kThreads = 8;
  constexpr int kRounds = 400;
  // Sized before the threads start and never resized, and each thread appends only to its own
  // inner list, so no lock is needed.
  std::vector<std::vector<std::uintptr_t>> handed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&fake, &handed, t] {
      // Keep a few open at a time so opens and closes interleave across threads.
      std::vector<OESSESSION_HANDLE> open;
      for (int i = 0; i < kRounds; ++i) {
        OESSESSION_HANDLE session = nullptr;
        // A fatal assertion would only leave this lambda, so a failed open just ends the thread;
        // its short list then fails the size check after the join.
        if (fake.OpenSession(session) != 0) return;
        handed[t].push_back(Bits(session));
        open.push_back(session);
        // Closing in threes leaves one over, as 400 is 133 times 3 plus 1; the loop after the
        // rounds closes that one.
        if (open.size() == 3) {
          for (OESSESSION_HANDLE s : open) fake.CloseSession(s);
          open.clear();
        }
      }
      for (OESSESSION_HANDLE s : open) fake.CloseSession(s);
    });
  }
  // The lists and counters are read only after every thread has ended.
  for (std::thread& thread : threads) thread.join();

  std::set<std::uintptr_t> distinct;
  for (const auto& list : handed) {
    ASSERT_EQ(list.size(), static_cast<size_t>(kRounds));
    for (std::uintptr_t handle : list) {
      // Checked before the subtraction below, which is unsigned and would wrap for a smaller
      // value.
      EXPECT_GE(handle, FakeProvider::kFirstSession);
      EXPECT_EQ((handle - FakeProvider::kFirstSession) % FakeProvider::kSessionStep, 0u);
      distinct.insert(handle);
    }
  }
  // All 3200 handles differ, so a value is not handed out again after its close. Reuse would make
  // a double close look like the close of a newer session.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kRounds));
  EXPECT_EQ(fake.OpenCount(), kThreads * kRounds);
  EXPECT_EQ(fake.CloseCount(), kThreads * kRounds);
  EXPECT_EQ(fake.OpenSessions(), 0);
  // Each thread holds three sessions at once by itself, so the peak reaches 3 even if the threads
  // happen to run one after another. The upper bound is 8 times 3, or 24.
  EXPECT_GE(fake.PeakOpenSessions(), 3);
  EXPECT_LE(fake.PeakOpenSessions(), kThreads * 3);
  EXPECT_EQ(fake.DoubleCloses(), 0);
  EXPECT_EQ(fake.UnknownCloses(), 0);
}

// The fake answers 0 to wrong closes too, so a mistake shows only in its counters and a test that
// cares has to read them.
TEST(FakeProviderSessions, DoubleAndUnknownClosesAreCountedApart) {
  FakeProvider fake;
  OESSESSION_HANDLE first = nullptr;
  OESSESSION_HANDLE second = nullptr;
  ASSERT_EQ(fake.OpenSession(first), 0);
  ASSERT_EQ(fake.OpenSession(second), 0);
  EXPECT_EQ(Bits(first), FakeProvider::kFirstSession);
  EXPECT_EQ(Bits(second), FakeProvider::kFirstSession + FakeProvider::kSessionStep);

  EXPECT_EQ(fake.CloseSession(first), 0);
  EXPECT_EQ(fake.CloseSession(first), 0);
  // A value that was never handed out and the null handle both count as unknown, which makes the 2
  // below.
  EXPECT_EQ(fake.CloseSession(reinterpret_cast<OESSESSION_HANDLE>(0x5A5A0)), 0);
  EXPECT_EQ(fake.CloseSession(nullptr), 0);

  EXPECT_EQ(fake.DoubleCloses(), 1);
  EXPECT_EQ(fake.UnknownCloses(), 2);
  // Four closes were asked for, but only the one that really ended a session is counted.
  EXPECT_EQ(fake.CloseCount(), 1);
  EXPECT_EQ(fake.OpenSessions(), 1);
  EXPECT_FALSE(fake.IsOpen(first));
  EXPECT_TRUE(fake.IsOpen(second));
}

// --- Faults ---

TEST(FakeProviderFaults, FailNextAnswersOnceThenTheFixedOutput) {
  FakeProvider fake;
  OESSESSION_HANDLE session = nullptr;
  ASSERT_EQ(fake.OpenSession(session), 0);
  // Queued answers are used up in the order they were added: 3000501, then 7, then the normal
  // result.
  fake.FailNext("Sign", 3000501);
  fake.FailNext("Sign", 7);

  ProviderSignRecord request;
  request.Field(1) = "digest";
  // Starts with text of its own, so that the check after the first failure can tell an output left
  // alone from one that was cleared.
  std::string signedValue = "untouched";
  EXPECT_EQ(fake.Sign(session, request, signedValue), 3000501);
  EXPECT_EQ(signedValue, "untouched");
  EXPECT_EQ(fake.Sign(session, request, signedValue), 7);
  EXPECT_EQ(fake.Sign(session, request, signedValue), 0);
  EXPECT_EQ(signedValue, "SIGNED:digest");
  // Calls that were made to fail count as well: two faults and one success.
  EXPECT_EQ(fake.Calls("Sign"), 3);
  // Other operations are not affected.
  std::string raw;
  EXPECT_EQ(fake.RawSign(session, request, raw), 0);
}

TEST(FakeProviderFaults, FailAlwaysHoldsUntilClearedAndQueuedAnswersComeFirst) {
  FakeProvider fake;
  std::vector<std::string> list;
  // The lasting fault is set first and the single one second, yet 9 comes before 5: the queue is
  // asked first, whatever the order of setting.
  fake.FailAlways("GetSealList", 5);
  fake.FailNext("GetSealList", 9);
  EXPECT_EQ(fake.GetSealList(nullptr, list), 9);
  EXPECT_EQ(fake.GetSealList(nullptr, list), 5);
  EXPECT_EQ(fake.GetSealList(nullptr, list), 5);
  EXPECT_TRUE(list.empty());
  fake.ClearFaults();
  EXPECT_EQ(fake.GetSealList(nullptr, list), 0);
  // One flat list in which each seal takes two entries, its ID followed by its name.
  EXPECT_EQ(list, (std::vector<std::string>{"seal-001", "Company Seal", "seal-002", "Finance Seal"}));
}

TEST(FakeProviderFaults, FailingOpenSessionWritesNoSessionAndOpensNone) {
  FakeProvider fake;
  fake.FailNext("OpenSession", 12);
  // Deliberately not null, so that the null found afterwards must have been written by the failing
  // call. Sign differs here: it leaves its output alone when it fails.
  OESSESSION_HANDLE session = reinterpret_cast<OESSESSION_HANDLE>(0x77);
  EXPECT_EQ(fake.OpenSession(session), 12);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(fake.OpenCount(), 0);
  EXPECT_EQ(fake.OpenSessions(), 0);
}

// These operations have no error code to return, so the 1 queued for each never reaches the
// caller; what shows is the false or the empty text. The second round proves that each fault was
// used up.
TEST(FakeProviderFaults, BoolAndStringOperationsFailAsFalseAndEmpty) {
  FakeProvider fake("Named");
  fake.FailNext("QueryTrustCert", 1);
  fake.FailNext("CheckFuncExist", 1);
  fake.FailNext("GetName", 1);
  EXPECT_FALSE(fake.QueryTrustCert(nullptr, "cert"));
  EXPECT_FALSE(fake.CheckFuncExist(3));
  EXPECT_EQ(fake.GetName(), "");
  EXPECT_TRUE(fake.QueryTrustCert(nullptr, "cert"));
  EXPECT_TRUE(fake.CheckFuncExist(3));
  EXPECT_EQ(fake.GetName(), "Named");
}

// Names must match exactly, including case: "sign" is not "Sign". The exception stops a mistyped
// name from setting a fault that no call would ever meet, or from reading a count that stays zero.
TEST(FakeProviderFaults, UnknownOperationNameIsRejected) {
  FakeProvider fake;
  EXPECT_THROW(fake.FailNext("sign", 1), std::invalid_argument);
  EXPECT_THROW(fake.FailAlways("GetSeals", 1), std::invalid_argument);
  EXPECT_THROW(fake.Calls(""), std::invalid_argument);
}

// --- Outputs that later tests decode ---

TEST(FakeProviderOutputs, SealDataKeepsItsZeroByte) {
  FakeProvider fake;
  std::string data;
  ASSERT_EQ(fake.GetSeal(nullptr, "seal-001", data), 0);
  // A copy made through a C string would stop at the zero byte at index 4 and hold 4 bytes instead
  // of 18.
  EXPECT_EQ(data.size(), 18u);
  EXPECT_EQ(data, FakeProvider::SealData("seal-001"));
  EXPECT_EQ(data.find('\0'), 4u);
}

TEST(FakeProviderOutputs, CertChainIsOneSequenceHoldingTheCertificate) {
  FakeProvider fake;
  // Long enough to need two length bytes: 300 is 0x012C. The outer content is the 4-byte inner
  // header plus 300, so 304 or 0x0130, and its own 4-byte header brings the total to 308.
  const std::string cert(300, '\x42');
  std::string chain;
  // Starts at 0 so that the 1 checked below must have come from the call.
  int status = 0;
  ASSERT_EQ(fake.VerifyCertChains(nullptr, cert, "", "", 0, chain, status), 0);
  EXPECT_EQ(status, 1);
  // 30 82 01 30 | 04 82 01 2C | 300 bytes
  ASSERT_EQ(chain.size(), 308u);
  EXPECT_EQ(Hex(chain.substr(0, 8)), "308201300482012C");
  EXPECT_EQ(chain.substr(8), cert);
}

TEST(FakeProviderOutputs, ErrorMessageNamesCodeAndFunction) {
  FakeProvider fake;
  EXPECT_EQ(fake.GetErrMessage(nullptr, 42, "Sign"), "fake error 42 in Sign");
  // An empty function name leaves the trailing blank in place, and a negative code keeps its sign.
  EXPECT_EQ(fake.GetErrMessage(nullptr, -3, ""), "fake error -3 in ");
}

// --- Mock provider ---

// One call of each operation; the name is the operation's.
struct OperationCall {
  // Compared with the fake's own list and passed to Calls(), which throws on an unknown name, so
  // it must be spelled exactly as the fake spells it.
  const char* name;
  // Takes the provider interface, so one table drives both the fake and the mock.
  std::function<void(CRF_OESPlugin&)> call;
};

// `h` is the session given to every operation that takes one.
std::vector<OperationCall> EveryOperation(OESSESSION_HANDLE h = nullptr) {
  // The lambdas capture these by value, and those whose operation writes to an argument are
  // mutable so that they can change their copy. OpenSession therefore overwrites only its own `h`,
  // and the entries after it still use the handle passed in. The entries must stand in the order
  // of FakeProvider::OperationNames(), because a test compares the two lists element by element.
  std::string s, s2;
  int i = 0, j = 0;
  std::vector<std::string> v;
  ProviderSealInfoRecord sealInfo;
  ProviderSealImageRecord image;
  std::vector<ProviderImageListEntry> images;
  ProviderSignRecord sign;
  ProviderVerifyRecord verify;
  ProviderSignInfoRecord signInfo;
  ProviderRawSignInfoRecord rawInfo;
  ProviderCertList certs;
  ProviderInfoRecord info;
  ProviderTrustChainList chains;
  // Outputs are scratch; each lambda owns copies.
  return {
      {"GetName", [=](CRF_OESPlugin& p) { p.GetName(); }},
      {"GetVersion", [=](CRF_OESPlugin& p) { p.GetVersion(); }},
      {"GetCompany", [=](CRF_OESPlugin& p) { p.GetCompany(); }},
      {"GetDllPath", [=](CRF_OESPlugin& p) { p.GetDllPath(); }},
      {"GetExtend", [=](CRF_OESPlugin& p) { p.GetExtend(); }},
      {"GetOESType", [=](CRF_OESPlugin& p) { p.GetOESType(); }},
      {"IsSaveSealData", [=](CRF_OESPlugin& p) { p.IsSaveSealData(); }},
      {"CheckFuncExist", [=](CRF_OESPlugin& p) { p.CheckFuncExist(1); }},
      {"OES_Init", [=](CRF_OESPlugin& p) { p.OES_Init("{}"); }},
      {"OpenSession", [=](CRF_OESPlugin& p) mutable { p.OpenSession(h); }},
      {"CloseSession", [=](CRF_OESPlugin& p) { p.CloseSession(h); }},
      {"GetErrMessage", [=](CRF_OESPlugin& p) { p.GetErrMessage(h, 1, s); }},
      {"Login", [=](CRF_OESPlugin& p) { p.Login(h, s, s); }},
      {"Logout", [=](CRF_OESPlugin& p) { p.Logout(h); }},
      {"GetParamNameList", [=](CRF_OESPlugin& p) mutable { p.GetParamNameList(h, s); }},
      {"SetExtendParam", [=](CRF_OESPlugin& p) { p.SetExtendParam(h, s, s); }},
      {"GetSealList", [=](CRF_OESPlugin& p) mutable { p.GetSealList(h, v); }},
      {"GetUserSealList", [=](CRF_OESPlugin& p) mutable { p.GetUserSealList(h, s, v); }},
      {"GetSeal", [=](CRF_OESPlugin& p) mutable { p.GetSeal(h, s, s2); }},
      {"GetSealInfoByValue", [=](CRF_OESPlugin& p) mutable { p.GetSealInfoByValue(h, s, sealInfo); }},
      {"GetSealInfoBySealData", [=](CRF_OESPlugin& p) mutable { p.GetSealInfoBySealData(h, s, sealInfo); }},
      {"GetSealInfoByID", [=](CRF_OESPlugin& p) mutable { p.GetSealInfoByID(h, s, sealInfo); }},
      {"GetSealImageByID", [=](CRF_OESPlugin& p) mutable { p.GetSealImageByID(h, s, 0, image); }},
      {"GetSealImageFromSealData",
       [=](CRF_OESPlugin& p) mutable { p.GetSealImageFromSealData(h, s, 0, s2, s2, i, j); }},
      {"GetSealImageFromSignValue",
       [=](CRF_OESPlugin& p) mutable { p.GetSealImageFromSignValue(h, s, 0, s2, s2, i, j); }},
      {"GetESLSealImage", [=](CRF_OESPlugin& p) mutable { p.GetESLSealImage(s, s, s2, s2, i, j); }},
      {"GetImageListByID", [=](CRF_OESPlugin& p) mutable { p.GetImageListByID(h, s, images); }},
      {"Sign", [=](CRF_OESPlugin& p) mutable { p.Sign(h, sign, s2); }},
      {"Verify", [=](CRF_OESPlugin& p) mutable { p.Verify(h, verify); }},
      {"VerifySignatureInFile", [=](CRF_OESPlugin& p) { p.VerifySignatureInFile(h, s, 0); }},
      {"GetSignDateTime", [=](CRF_OESPlugin& p) mutable { p.GetSignDateTime(h, s2); }},
      {"GetSignMethod", [=](CRF_OESPlugin& p) mutable { p.GetSignMethod(h, s2); }},
      {"GetDigestMethod", [=](CRF_OESPlugin& p) mutable { p.GetDigestMethod(h, s2); }},
      {"Digest", [=](CRF_OESPlugin& p) mutable { p.Digest(h, s, s, s2); }},
      {"Degist_Init", [=](CRF_OESPlugin& p) { p.Degist_Init(h, 0, s); }},
      {"Degist_Update", [=](CRF_OESPlugin& p) { p.Degist_Update(h, 0, s); }},
      {"Degist_Final", [=](CRF_OESPlugin& p) mutable { p.Degist_Final(h, 0, s2); }},
      {"GetSignInfo", [=](CRF_OESPlugin& p) mutable { p.GetSignInfo(h, s, signInfo); }},
      {"GetRawSignInfo", [=](CRF_OESPlugin& p) mutable { p.GetRawSignInfo(h, s, rawInfo); }},
      {"RawSign", [=](CRF_OESPlugin& p) mutable { p.RawSign(h, sign, s2); }},
      {"GetPKCS1Info", [=](CRF_OESPlugin& p) { p.GetPKCS1Info(h, nullptr, nullptr, nullptr); }},
      {"VerifyPKCS1", [=](CRF_OESPlugin& p) mutable { p.VerifyPKCS1(h, verify); }},
      {"GetSignedValueType", [=](CRF_OESPlugin& p) { p.GetSignedValueType(s); }},
      {"SignBM", [=](CRF_OESPlugin& p) mutable { p.SignBM(h, sign, s2); }},
      {"VerifyBM", [=](CRF_OESPlugin& p) mutable { p.VerifyBM(h, verify); }},
      {"SetSignState", [=](CRF_OESPlugin& p) { p.SetSignState(h, s); }},
      {"GetCertList", [=](CRF_OESPlugin& p) mutable { p.GetCertList(h, certs); }},
      {"GetCert", [=](CRF_OESPlugin& p) mutable { p.GetCert(h, s, s2); }},
      {"GetTimeStamp", [=](CRF_OESPlugin& p) mutable { p.GetTimeStamp(h, s, s2); }},
      {"GetTimeStampInfo", [=](CRF_OESPlugin& p) mutable { p.GetTimeStampInfo(h, s, info); }},
      {"VerifyTimeStamp", [=](CRF_OESPlugin& p) { p.VerifyTimeStamp(h, s, s, 0); }},
      {"VerifyCertChains", [=](CRF_OESPlugin& p) mutable { p.VerifyCertChains(h, s, s, s, 0, s2, i); }},
      {"VerifyCertCRL", [=](CRF_OESPlugin& p) mutable { p.VerifyCertCRL(h, s, s, s2, s2, s2, 0); }},
      {"ImportTrustCert", [=](CRF_OESPlugin& p) { p.ImportTrustCert(h, v, 0); }},
      {"DeleteTrustCert", [=](CRF_OESPlugin& p) { p.DeleteTrustCert(h, v); }},
      {"QueryTrustCert", [=](CRF_OESPlugin& p) { p.QueryTrustCert(h, s); }},
      {"GetTrustCertChains", [=](CRF_OESPlugin& p) mutable { p.GetTrustCertChains(h, chains); }},
      {"GetTrustCertFromStore", [=](CRF_OESPlugin& p) mutable { p.GetTrustCertFromStore(h, v); }},
      {"UpdateTrustCertChains", [=](CRF_OESPlugin& p) { p.UpdateTrustCertChains(h, 0, 0); }},
      {"OES_SetOesEnv", [=](CRF_OESPlugin& p) { p.OES_SetOesEnv(s); }},
      {"OES_CancelSeal", [=](CRF_OESPlugin& p) { p.OES_CancelSeal(h, s); }},
      {"OES_ProtectSign", [=](CRF_OESPlugin& p) { p.OES_ProtectSign(h, s, s, 0, s); }},
      {"PrintCheck", [=](CRF_OESPlugin& p) mutable { p.PrintCheck(h, s, i); }},
      {"RegisterDoc", [=](CRF_OESPlugin& p) { p.RegisterDoc(h, s, s, s, s, s); }},
  };
}

// Runs the whole table against handles that are not closed, where nothing may be counted, and then
// against a closed one, where each operation that uses a session must add exactly one. A new
// operation without a session has to join the set below, or this test expects a count from it.
TEST(FakeProviderSessions, EveryOperationOnAClosedSessionIsCounted) {
  // Operations without a session, and the session calls with their own
  // accounting.
  const std::set<std::string> sessionless = {
      "GetName",      "GetVersion",      "GetCompany",         "GetDllPath",   "GetExtend",
      "GetOESType",   "IsSaveSealData",  "CheckFuncExist",     "OES_Init",     "OpenSession",
      "CloseSession", "GetESLSealImage", "GetSignedValueType", "OES_SetOesEnv"};
  FakeProvider fake;
  OESSESSION_HANDLE open = nullptr, closed = nullptr;
  ASSERT_EQ(fake.OpenSession(open), 0);
  ASSERT_EQ(fake.OpenSession(closed), 0);
  ASSERT_EQ(fake.CloseSession(closed), 0);
  // An open session, none, and one never handed out are no use after close.
  for (OESSESSION_HANDLE s : {open, OESSESSION_HANDLE(nullptr), reinterpret_cast<OESSESSION_HANDLE>(0x77)}) {
    for (const OperationCall& c : EveryOperation(s)) {
      // Left out because it would close `open` partway through the table, and every session
      // operation after it would then count as a use after close.
      if (std::string(c.name) != "CloseSession") c.call(fake);
    }
  }
  EXPECT_EQ(fake.UsesAfterClose(), 0);

  for (const OperationCall& c : EveryOperation(closed)) {
    // Looks at the increase per operation rather than the total, so that a miss and a double count
    // cannot cancel out and the message names the operation.
    const int before = fake.UsesAfterClose();
    c.call(fake);
    EXPECT_EQ(fake.UsesAfterClose() - before, sessionless.count(c.name) ? 0 : 1) << c.name;
  }
  EXPECT_EQ(fake.DoubleCloses(), 1);  // CloseSession(closed) counts there, not here
}

TEST(MockProviderDefaults, EveryOperationDelegatesToTheFake) {
  // The null handle will do here, since only the number of calls is checked and not their results.
  const std::vector<OperationCall> calls = EveryOperation();
  std::vector<std::string> called;
  for (const OperationCall& c : calls) called.push_back(c.name);
  // The table, the fake's names and the interface agree one to one.
  ASSERT_EQ(called, FakeProvider::OperationNames());

  // NiceMock keeps gmock from warning about each call that has no expectation; the default actions
  // run all the same.
  NiceMock<MockProvider> provider;
  for (const OperationCall& c : calls) {
    // Exactly one is expected: a mock method wired to the wrong fake operation would leave its own
    // count at 0, and one that reached the fake twice would give 2.
    c.call(provider);
    EXPECT_EQ(provider.fake().Calls(c.name), 1) << c.name;
  }
}

TEST(MockProviderDefaults, AnswersWithTheFakesOutputs) {
  NiceMock<MockProvider> provider;
  EXPECT_EQ(provider.GetName(), "MockOES");
  OESSESSION_HANDLE session = nullptr;
  ASSERT_EQ(provider.OpenSession(session), 0);
  // The handle came through the mock, so finding it open in the fake shows that both work on the
  // same sessions.
  EXPECT_TRUE(provider.fake().IsOpen(session));
  std::string image, second;
  int width = 0, height = 0;
  EXPECT_EQ(provider.GetSealImageFromSealData(session, "abc", 0, image, second, width, height), 0);
  // The input returns behind a fixed prefix, which shows that the argument went in and the output
  // came back through the mock.
  EXPECT_EQ(image, "IMGabc");
  EXPECT_EQ(second, "SECOND");
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);
  EXPECT_EQ(provider.CloseSession(session), 0);
  EXPECT_EQ(provider.fake().OpenSessions(), 0);
}

TEST(MockProviderDefaults, AnOverrideReplacesOnlyThatCall) {
  NiceMock<MockProvider> provider("Other");
  // The expectation takes the place of the default action for Sign, so the fake never sees the
  // call and its count stays at 0.
  EXPECT_CALL(provider, Sign(_, _, _)).WillOnce(Return(3000501));
  ProviderSignRecord request;
  request.Field(1) = "x";
  std::string signedValue;
  EXPECT_EQ(provider.Sign(nullptr, request, signedValue), 3000501);
  EXPECT_EQ(provider.fake().Calls("Sign"), 0);
  // SignBM has no expectation and still reaches the fake, which signs the same request: field 1
  // holds "x", so the result is "SIGNED:x".
  EXPECT_EQ(provider.SignBM(nullptr, request, signedValue), 0);
  EXPECT_EQ(signedValue, "SIGNED:x");
  EXPECT_EQ(provider.GetName(), "Other");
}

TEST(MockCallbackDefaults, GivesParameterValuesAndLogsIn) {
  NiceMock<MockCallback> callback;
  // Starts with other text, to show that the callback replaces the value rather than adding to it.
  CCA_String value("old");
  EXPECT_EQ(callback.GetExtendParam("Sign", "PIN;MODE", value), 0);
  // The names asked for are separated by semicolons, and each comes back as name=value in the same
  // order.
  EXPECT_EQ(value, "PIN=1234;MODE=A");
  EXPECT_EQ(callback.CallbackLogin(nullptr, nullptr, nullptr), 0);
}

// --- DER builder ---

TEST(DerBuilder, LengthsUseTheShortestForm) {
  // The rows sit on both sides of each step. Up to 127 the length is a single byte; above that,
  // the first byte is 0x80 plus the number of length bytes. So 128 becomes 81 80, 256 becomes 82
  // 01 00 and 65536 becomes 83 01 00 00. DER allows no longer form than needed.
  const struct {
    size_t length;
    const char* hex;
  } cases[] = {
      {0, "00"},           {127, "7F"},         {128, "8180"},         {200, "81C8"},
      {255, "81FF"},       {256, "820100"},     {300, "82012C"},       {65535, "82FFFF"},
      {65536, "83010000"}, {0x1000000, "8401000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(der::Length(c.length)), c.hex) << c.length;
}

TEST(DerBuilder, LongContentGetsLongFormHeaders) {
  // 200 bytes take a 3-byte header, 04 81 C8, and 300 bytes a 4-byte one, 04 82 01 2C, which gives
  // the totals 203 and 304. Their sum, 507, is the 0x01FB in the sequence's header.
  const std::string b200(200, 'a');
  const std::string b300(300, 'b');
  const std::string o200 = der::OctetString(b200);
  const std::string o300 = der::OctetString(b300);
  EXPECT_EQ(Hex(o200.substr(0, 3)), "0481C8");
  EXPECT_EQ(o200.size(), 203u);
  EXPECT_EQ(Hex(o300.substr(0, 4)), "0482012C");
  EXPECT_EQ(o300.size(), 304u);
  const std::string seq = der::Seq(o200, o300);  // 507 bytes of content
  EXPECT_EQ(Hex(seq.substr(0, 4)), "308201FB");
  EXPECT_EQ(seq.substr(4), o200 + o300);
  // 0xA0 is the context-specific class, 0x80, with the constructed bit, 0x20, and tag number 0.
  EXPECT_EQ(Hex(der::ContextTag(0, b200).substr(0, 3)), "A081C8");
}

// Integers are two's complement in the fewest bytes: 128 needs a leading 00, since 80 alone means
// -128, and -129 needs FF 7F. The unsigned form drops surplus zeros from 00 00 9A but keeps one,
// as 9A has its top bit set.
TEST(DerBuilder, PrimitiveEncodings) {
  // The first two OID numbers share one value, 40 times the first plus the second: 1.2 gives 42,
  // or 2A. Larger values are split into groups of seven bits, with the top bit set on all but the
  // last: 840 is 6 * 128 + 72, so 86 48, and 2.999 is 1079, or 8 * 128 + 55, so 88 37.
  const struct {
    // A std::string because encodings contain zero bytes, which would cut a C string short.
    std::string actual;
    const char* hex;
  } cases[] = {
      {der::Integer(0), "020100"},
      {der::Integer(127), "02017F"},
      {der::Integer(128), "02020080"},
      {der::Integer(256), "02020100"},
      {der::Integer(-1), "0201FF"},
      {der::Integer(-128), "020180"},
      {der::Integer(-129), "0202FF7F"},
      {der::UnsignedInteger(std::string("\x00\x00\x9A", 3)), "0202009A"},
      {der::Oid("1.2.840.113549.1.1.11"), "06092A864886F70D01010B"},
      {der::Oid("2.5.29.31"), "0603551D1F"},
      {der::Oid("2.999.3"), "0603883703"},
      {der::Ia5("http://x"), "1608687474703A2F2F78"},
      {der::ContextTag(3, der::Null()), "A3020500"},
      {der::ContextTag(31, ""), "BF1F00"},
      {der::ContextPrimitive(6, "u"), "860175"},
      {der::Seq(), "3000"},
      {der::Boolean(true), "0101FF"},
      {der::BitString("\x01", 0), "03020001"},
  };
  // Tag number 31 does not fit the five bits of the first byte, where 31 itself marks the long
  // form, so it comes out as BF 1F. The primitive context tag 86 lacks the constructed bit that A3
  // has.
  for (const auto& c : cases) EXPECT_EQ(Hex(c.actual), c.hex);
}

// The texts fail for different reasons: fewer than two numbers, an empty number, a first number
// above 2, a second number too large, and a character that is no digit. With a first number of 0
// or 1 the second must stay below 40, because 1.40 would give 80, the same value as 2.0. Under 2
// there is no such limit, so 2.999.3 passes in the table above.
TEST(DerBuilder, MalformedOidTextIsRejected) {
  for (const char* text : {"", "1", "1..2", "1.2.", "3.1", "1.40", "1.2.x"}) {
    EXPECT_THROW(der::Oid(text), std::invalid_argument) << text;
  }
}

}  // namespace
