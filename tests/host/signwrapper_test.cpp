/*
 * Exercises CRF_OESPlugins, a collection of providers that is filled from a process-wide list and
 * searched by name. AddInProcessPlugin and ClearInProcessPlugins change that static list, and a
 * collection copies it when constructed, so a test has to register its stubs before it creates the
 * collection it inspects. The stubs differ only in their names, and results are checked through
 * the name list or by pointer identity. The fixture empties the shared list around each test,
 * which keeps one test's providers out of the next. The last test registers providers and builds
 * collections at the same time from several threads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "signwrapper/rf_oesplugins.h"
#include "support/env.h"

namespace {

using ::testing::ElementsAre;

// A provider that only has a name.
class StubProvider : public CRF_OESPlugin {
 public:
  explicit StubProvider(std::string name) : m_name(std::move(name)) {}

  // The one override whose answer differs between stubs; the name lists and lookups in the tests
  // are checked against it.
  std::string GetName() override { return m_name; }
  // From here on each override gives a fixed neutral answer (empty, 0 or false) and leaves its
  // output parameters untouched, so a caller would still find its own initial values in them.
  std::string GetVersion() override { return {}; }
  std::string GetCompany() override { return {}; }
  std::string GetDllPath() override { return {}; }
  std::string GetExtend() override { return {}; }
  int GetOESType() override { return 0; }
  bool IsSaveSealData() override { return false; }
  bool CheckFuncExist(int) override { return false; }
  int OES_Init(const char*) override { return 0; }
  int OpenSession(OESSESSION_HANDLE&) override { return 0; }
  int CloseSession(OESSESSION_HANDLE) override { return 0; }
  std::string GetErrMessage(OESSESSION_HANDLE, int, const std::string&) override { return {}; }
  int Login(OESSESSION_HANDLE, const std::string&, const std::string&) override { return 0; }
  int Logout(OESSESSION_HANDLE) override { return 0; }
  int GetParamNameList(OESSESSION_HANDLE, std::string&) override { return 0; }
  int SetExtendParam(OESSESSION_HANDLE, const std::string&, const std::string&) override { return 0; }
  int GetSealList(OESSESSION_HANDLE, std::vector<std::string>&) override { return 0; }
  int GetUserSealList(OESSESSION_HANDLE, const std::string&, std::vector<std::string>&) override { return 0; }
  int GetSeal(OESSESSION_HANDLE, const std::string&, std::string&) override { return 0; }
  int GetSealInfoByValue(OESSESSION_HANDLE, const std::string&, ProviderSealInfoRecord&) override { return 0; }
  int GetSealInfoBySealData(OESSESSION_HANDLE, const std::string&, ProviderSealInfoRecord&) override { return 0; }
  int GetSealInfoByID(OESSESSION_HANDLE, const std::string&, ProviderSealInfoRecord&) override { return 0; }
  int GetSealImageByID(OESSESSION_HANDLE, const std::string&, int, ProviderSealImageRecord&) override { return 0; }
  int GetSealImageFromSealData(OESSESSION_HANDLE, const std::string&, int, std::string&, std::string&, int&, int&) override { return 0; }
  int GetSealImageFromSignValue(OESSESSION_HANDLE, const std::string&, int, std::string&, std::string&, int&, int&) override { return 0; }
  int GetESLSealImage(const std::string&, const std::string&, std::string&, std::string&, int&, int&) override { return 0; }
  int GetImageListByID(OESSESSION_HANDLE, const std::string&, std::vector<ProviderImageListEntry>&) override { return 0; }
  int Sign(OESSESSION_HANDLE, ProviderSignRecord&, std::string&) override { return 0; }
  int Verify(OESSESSION_HANDLE, ProviderVerifyRecord&) override { return 0; }
  int VerifySignatureInFile(OESSESSION_HANDLE, const std::string&, int) override { return 0; }
  int GetSignDateTime(OESSESSION_HANDLE, std::string&) override { return 0; }
  int GetSignMethod(OESSESSION_HANDLE, std::string&) override { return 0; }
  int GetDigestMethod(OESSESSION_HANDLE, std::string&) override { return 0; }
  int Digest(OESSESSION_HANDLE, const std::string&, const std::string&, std::string&) override { return 0; }
  int Degist_Init(OESSESSION_HANDLE, int, const std::string&) override { return 0; }
  int Degist_Update(OESSESSION_HANDLE, int, const std::string&) override { return 0; }
  int Degist_Final(OESSESSION_HANDLE, int, std::string&) override { return 0; }
  int GetSignInfo(OESSESSION_HANDLE, const std::string&, ProviderSignInfoRecord&) override { return 0; }
  int GetRawSignInfo(OESSESSION_HANDLE, const std::string&, ProviderRawSignInfoRecord&) override { return 0; }
  int RawSign(OESSESSION_HANDLE, ProviderSignRecord&, std::string&) override { return 0; }
  int GetPKCS1Info(OESSESSION_HANDLE, void*, void*, void*) override { return 0; }
  int VerifyPKCS1(OESSESSION_HANDLE, ProviderVerifyRecord&) override { return 0; }
  int GetSignedValueType(const std::string&) override { return 0; }
  int SignBM(OESSESSION_HANDLE, ProviderSignRecord&, std::string&) override { return 0; }
  int VerifyBM(OESSESSION_HANDLE, ProviderVerifyRecord&) override { return 0; }
  int SetSignState(OESSESSION_HANDLE, const std::string&) override { return 0; }
  int GetCertList(OESSESSION_HANDLE, ProviderCertList&) override { return 0; }
  int GetCert(OESSESSION_HANDLE, const std::string&, std::string&) override { return 0; }
  int GetTimeStamp(OESSESSION_HANDLE, const std::string&, std::string&) override { return 0; }
  int GetTimeStampInfo(OESSESSION_HANDLE, const std::string&, ProviderInfoRecord&) override { return 0; }
  int VerifyTimeStamp(OESSESSION_HANDLE, const std::string&, const std::string&, int) override { return 0; }
  int VerifyCertChains(OESSESSION_HANDLE, const std::string&, const std::string&, const std::string&, int, std::string&, int&) override { return 0; }
  int VerifyCertCRL(OESSESSION_HANDLE, const std::string&, const std::string&, std::string&, std::string&, std::string&, int) override { return 0; }
  int ImportTrustCert(OESSESSION_HANDLE, const std::vector<std::string>&, int) override { return 0; }
  int DeleteTrustCert(OESSESSION_HANDLE, const std::vector<std::string>&) override { return 0; }
  bool QueryTrustCert(OESSESSION_HANDLE, const std::string&) override { return false; }
  int GetTrustCertChains(OESSESSION_HANDLE, ProviderTrustChainList&) override { return 0; }
  bool GetTrustCertFromStore(OESSESSION_HANDLE, std::vector<std::string>&) override { return false; }
  int UpdateTrustCertChains(OESSESSION_HANDLE, int, int) override { return 0; }
  int OES_SetOesEnv(const std::string&) override { return 0; }
  int OES_CancelSeal(OESSESSION_HANDLE, const std::string&) override { return 0; }
  int OES_ProtectSign(OESSESSION_HANDLE, const std::string&, const std::string&, int, const std::string&) override { return 0; }
  int PrintCheck(OESSESSION_HANDLE, const std::string&, int&) override { return 0; }
  int RegisterDoc(OESSESSION_HANDLE, const std::string&, const std::string&, const std::string&, const std::string&, const std::string&) override { return 0; }
 private:
  // Set once by the constructor and not changed afterwards, so a stub keeps the same name for its
  // whole life.
  std::string m_name;
};

// Makes a new object on each call, so two providers with equal names still have different
// addresses and can be told apart by pointer.
std::shared_ptr<CRF_OESPlugin> Provider(const std::string& name) { return std::make_shared<StubProvider>(name); }

class SignWrapperTest : public ::testing::Test {
 protected:
  // Without OES_HOME the collection loads no component.
  void SetUp() override {
    // Has to run before a collection is constructed: a value inherited from the calling shell
    // could add components, and the exact name lists and counts below would no longer match.
    oestest::UnsetEnv("OES_HOME");
    oestest::UnsetEnv("OES_TRACE");
    CRF_OESPlugins::ClearInProcessPlugins();
  }
  // Runs even when a failed ASSERT leaves the test body early, so registered stubs do not stay
  // behind in the static list.
  void TearDown() override { CRF_OESPlugins::ClearInProcessPlugins(); }
};

TEST_F(SignWrapperTest, NewCollectionsCopyTheInProcessProviders) {
  // Constructed while the shared list is still empty; the check below that it stays empty shows
  // that later registrations do not reach existing collections.
  CRF_OESPlugins before;
  CRF_OESPlugins::AddInProcessPlugin(Provider("First"));
  CRF_OESPlugins::AddInProcessPlugin(Provider("second"));
  CRF_OESPlugins::AddInProcessPlugin(nullptr);  // ignored

  CRF_OESPlugins after;
  EXPECT_TRUE(before.GetOESPlugins().empty());
  EXPECT_THAT(after.GetOESPlugins(), ElementsAre("First", "second"));

  // Adds to this one collection, behind the providers it copied, so the order is copied entries
  // first and then its own.
  after.AddOESPlugin(Provider("third"));
  EXPECT_THAT(after.GetOESPlugins(), ElementsAre("First", "second", "third"));

  // The collection holds its own copy of the list.
  CRF_OESPlugins::ClearInProcessPlugins();
  // The test holds no references of its own to these stubs, so after the clear the collection must
  // be what keeps them alive.
  EXPECT_THAT(after.GetOESPlugins(), ElementsAre("First", "second", "third"));
  CRF_OESPlugins cleared;
  EXPECT_TRUE(cleared.GetOESPlugins().empty());
}

TEST_F(SignWrapperTest, LookupIgnoresAsciiCaseOnly) {
  CRF_OESPlugins::AddInProcessPlugin(Provider("Alpha-1"));
  // The UTF-8 bytes of a capital A with diaeresis. The escape ends before "rger" because r is not
  // a hexadecimal digit.
  CRF_OESPlugins::AddInProcessPlugin(Provider("\xC3\x84rger"));
  CRF_OESPlugins plugins;
  CRF_OESPlugin* alpha = plugins.GetOESPlugin("Alpha-1");
  // An ASSERT rather than an EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->GetName(), "Alpha-1");

  // Each entry pairs a requested name with whether it must be found. A prefix, a trailing space
  // and the empty string all miss, so the whole name has to match untrimmed. The upper-case "RGER"
  // entry matches because only its ASCII letters differ, while the one starting with C3 A4 misses
  // because a non-ASCII byte differs.
  const std::pair<const char*, bool> cases[] = {
      {"alpha-1", true}, {"ALPHA-1", true}, {"aLpHa-1", true},     {"Alpha", false},
      {"Alpha-1 ", false}, {"", false},     {"\xC3\x84rger", true}, {"\xC3\x84RGER", true},
      {"\xC3\xA4rger", false},  // not an ASCII letter: compared exactly
  };
  for (const auto& entry : cases) {
    CRF_OESPlugin* found = plugins.GetOESPlugin(entry.first);
    EXPECT_EQ(found != nullptr, entry.second) << '"' << entry.first << '"';
  }
  // Compares addresses: another spelling must yield the same object, not just one with an equal
  // name.
  EXPECT_EQ(plugins.GetOESPlugin("ALPHA-1"), alpha);
}

TEST_F(SignWrapperTest, LookupAnswersTheFirstMatch) {
  // Kept in a variable so that its address can be compared with the lookup result.
  auto first = Provider("Twin");
  CRF_OESPlugins::AddInProcessPlugin(Provider("other"));
  CRF_OESPlugins::AddInProcessPlugin(first);
  CRF_OESPlugins::AddInProcessPlugin(Provider("TWIN"));
  CRF_OESPlugins plugins;
  // "twin" equals neither spelling exactly but fits both "Twin" and "TWIN"; the one registered
  // earlier wins, although it is second in the list behind "other".
  EXPECT_EQ(plugins.GetOESPlugin("twin"), first.get());
}

TEST_F(SignWrapperTest, InitRecordsItsArgumentsAndLoadsNothing) {
  CRF_OESPlugins::AddInProcessPlugin(Provider("only"));
  CRF_OESPlugins plugins;
  EXPECT_FALSE(plugins.GetInitArgs().called);

  EXPECT_TRUE(plugins.Init(true, "8443", "svc", "/var/log/oes"));
  // A copy, so these checks are independent of the second Init call further down.
  const CRF_OESPlugins::InitArgs args = plugins.GetInitArgs();
  EXPECT_TRUE(args.called);
  EXPECT_TRUE(args.remote);
  EXPECT_EQ(args.port, "8443");
  EXPECT_EQ(args.service, "svc");
  EXPECT_EQ(args.logDirectory, "/var/log/oes");
  // Still just the provider copied at construction: Init neither adds nor removes entries.
  EXPECT_THAT(plugins.GetOESPlugins(), ElementsAre("only"));

  // A second call is accepted and replaces the recorded values, even with empty strings; "8443"
  // does not survive.
  EXPECT_TRUE(plugins.Init(false, "", "", ""));
  EXPECT_FALSE(plugins.GetInitArgs().remote);
  EXPECT_EQ(plugins.GetInitArgs().port, "");
}

TEST_F(SignWrapperTest, PluginPath) {
  CRF_OESPlugins plugins;
  EXPECT_EQ(plugins.SetOESPluginPath("/opt/providers"), 0);
  EXPECT_EQ(plugins.GetOESPluginPath(), "/opt/providers");
  // An empty path is rejected with -1 and the previous path stays in force.
  EXPECT_EQ(plugins.SetOESPluginPath(""), -1);
  EXPECT_EQ(plugins.GetOESPluginPath(), "/opt/providers");
}

// Lives outside the test because CountLog is a plain function and cannot capture a counter.
std::atomic<int> g_logCalls{0};
void CountLog(unsigned int, const std::string&) { ++g_logCalls; }
// Looks only at the length and never reads the bytes.
bool AcceptImage(const unsigned char*, unsigned int length) { return length > 0; }

TEST_F(SignWrapperTest, CallbackMembersAreSettable) {
  CRF_OESPlugins plugins;
  // Both callbacks start out null, so code that calls them must check first.
  EXPECT_EQ(plugins.m_logCallback, nullptr);
  EXPECT_EQ(plugins.m_imageCheckCallback, nullptr);
  plugins.m_logCallback = CountLog;
  plugins.m_imageCheckCallback = AcceptImage;
  plugins.m_logCallback(2, "message");
  EXPECT_EQ(g_logCalls.load(), 1);
  const unsigned char byte = 0;
  EXPECT_TRUE(plugins.m_imageCheckCallback(&byte, 1));
}

// Adding in-process providers while collections are being created neither
// loses a provider nor tears a list.
TEST_F(SignWrapperTest, InProcessListIsThreadSafe) {
  constexpr int kAdders = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kAdders; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run.
    threads.emplace_back([t] {
      // Gives each provider its own number: thread 0 adds 0 to 49, and thread 3 ends with 3 * 50 +
      // 49 = 199.
      for (int i = 0; i < kEach; ++i) CRF_OESPlugins::AddInProcessPlugin(Provider(std::to_string(t * kEach + i)));
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < 100; ++i) {
      CRF_OESPlugins plugins;
      const size_t size = plugins.GetOESPlugins().size();
      // Only an upper bound can be checked here, since a snapshot may fall anywhere between no
      // registrations and all 200.
      EXPECT_LE(size, static_cast<size_t>(kAdders * kEach));
    }
  });
  // All five threads must finish before the final count; destroying a thread that is still
  // joinable would also end the program.
  for (auto& thread : threads) thread.join();
  CRF_OESPlugins plugins;
  // Exactly 4 * 50 = 200 entries; a registration lost between two adders would make the count
  // smaller.
  EXPECT_EQ(plugins.GetOESPlugins().size(), static_cast<size_t>(kAdders * kEach));
}

}  // namespace
