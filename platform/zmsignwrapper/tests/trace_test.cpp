// The call trace: with OES_TRACE set, a line that starts the run, then every
// C call of every component, one time-stamped line each, with the PIN and
// the extended-parameter values masked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <regex>

#include "signwrapper/rf_oesplugins.h"
#include "support/component_host.h"
#include "utility/zmjson.h"

namespace oestest {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

using TraceTest = ComponentHostTest;

unsigned long ThisProcess() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

TEST_F(TraceTest, EveryCallIsTracedAndNoSecretIs) {
  const std::string pin = "314159";
  const std::string reason = "approved-by-the-board-7";
  const std::string trace = dir / "trace.log";
  dir.Copy(TEST_COMPONENT_V4, Lib("components/liboes_test_v4"));
  SetEnv("OES_TRACE", trace);
  Load(dir / "components");

  PinCallback callback(device, pin);
  callback.values["reason"] = reason;
  device->SetOESCallback(&context, &callback);
  OESPLUGIN_HANDLE provider = Provider("V4TestOES");
  // The host's OES_Init text reaches the component's OES_Init.
  EXPECT_TRUE(device->OES_Init(&context, provider, ZMJsonFactory::ParseJsonString("{\"store\":\"/srv\"}", -1)));
  OESSESSION_HANDLE session = Session(provider);
  const std::string digest = TestDigest();
  SignInputs inputs = MakeSignInputs("v4-seal-1", digest);
  CCA_String signedValue;
  ASSERT_TRUE(device->Sign(&context, provider, session, inputs.field, signedValue));
  ASSERT_TRUE(device->CloseOESSession(&context, provider, session, ZMJsonFactory::ParseJsonString("{\"IsRemove\":true}", -1)));
  loader.Unload();

  // The run starts with the program and the process.
  const std::vector<std::string> starts = TraceStarts(trace);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_THAT(starts[0], HasSubstr(" OES call trace of "));
  EXPECT_THAT(starts[0], HasSubstr("component_tests"));
  EXPECT_THAT(starts[0], ::testing::EndsWith(", process " + std::to_string(ThisProcess())));

  const std::vector<std::string> lines = ReadLines(trace);
  ASSERT_FALSE(lines.empty());
  const std::regex shape = TraceLineShape(Lib("liboes_test_v4"));
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
    EXPECT_THAT(line, Not(HasSubstr(pin)));
    EXPECT_THAT(line, Not(HasSubstr(reason)));
  }

  // Loading: protocol version and provider information (a size query, then
  // the fetch).
  ASSERT_EQ(CallsOf(lines, "OESV4_GetProtocolVersion").size(), 2u);
  EXPECT_THAT(CallsOf(lines, "OESV4_GetProtocolVersion")[0], HasSubstr("() = 0 [version=1] "));
  EXPECT_THAT(CallsOf(lines, "OESV4_GetProtocolVersion")[1], HasSubstr("() = 0 [version=" + Fnv1a("4") + "] "));
  EXPECT_EQ(CallsOf(lines, "OESV4_GetProviderInfo").size(), 2u);
  ASSERT_EQ(CallsOf(lines, "OES_Init").size(), 1u);
  EXPECT_THAT(CallsOf(lines, "OES_Init")[0], HasSubstr("OES_Init(initJson=" + Fnv1a("{\"store\":\"/srv\"}") + ") = 0 [] "));

  // The exchange before Sign and before Login: the value is masked.
  const std::vector<std::string> setParam = CallsOf(lines, "OESV4_SetExtendParam");
  ASSERT_EQ(setParam.size(), 2u);
  EXPECT_THAT(setParam[0], HasSubstr(", name=" + Fnv1a("reason") + ", value=***) = 0 [] "));

  // Sign answers 1, the host logs in with the PIN (masked), Sign again.
  const std::vector<std::string> sign = CallsOf(lines, "OESV4_Sign");
  ASSERT_EQ(sign.size(), 2u);
  const std::string signInputs = ", sealId=" + Fnv1a("v4-seal-1") + ", docProperty=" +
                                 Fnv1a("/Doc_0/Signs/Sign_0/Signature.xml") + ", digestData=" + Fnv1a(digest) + ")";
  EXPECT_THAT(sign[0], HasSubstr(signInputs + " = 1 [signValue=1048576] "));
  EXPECT_THAT(sign[1], HasSubstr(signInputs + " = 0 [signValue=" + Fnv1a(Bytes(signedValue)) + "] "));
  const std::vector<std::string> login = CallsOf(lines, "OESV4_Login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_THAT(login[0], HasSubstr(", pin=***) = 0 [] "));
  EXPECT_THAT(lines, Contains(HasSubstr(" OESV4_GetErrMessage(")));  // the message for the first answer
  EXPECT_EQ(CallsOf(lines, "OESV4_OpenSession").size(), 1u);
  EXPECT_THAT(CallsOf(lines, "OESV4_OpenSession")[0], HasSubstr("() = 0 [session=0x"));
  EXPECT_EQ(CallsOf(lines, "OESV4_CloseSession").size(), 1u);

  // The order of the calls of the signing.
  std::vector<std::string> order;
  for (const std::string& line : lines) order.push_back(TracedFunction(line));
  const std::vector<std::string> expected = {"OESV4_GetProtocolVersion", "OESV4_GetProtocolVersion",
                                             "OESV4_GetProviderInfo", "OESV4_GetProviderInfo",
                                             "OES_Init",              "OESV4_OpenSession", "OESV4_GetParamNameList",
                                             "OESV4_GetParamNameList", "OESV4_SetExtendParam", "OESV4_Sign"};
  ASSERT_GE(order.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(order.back(), "OESV4_CloseSession");
}

// Sessions the plug-in drops at unload are closed with the component, and
// traced as such.
TEST_F(TraceTest, PooledSessionsAreClosedWhenTheComponentGoes) {
  const std::string trace = dir / "trace.log";
  dir.Copy(TEST_COMPONENT_V4, Lib("components/liboes_test_v4"));
  SetEnv("OES_TRACE", trace);
  Load(dir / "components");
  OESPLUGIN_HANDLE provider = Provider("V4TestOES");
  OESSESSION_HANDLE first = Session(provider);
  OESSESSION_HANDLE second = Session(provider);
  ASSERT_NE(first, second);
  ASSERT_TRUE(device->CloseOESSession(&context, provider, first, nullptr));  // pooled, not closed
  loader.Unload();
  const std::vector<std::string> lines = ReadLines(trace);
  EXPECT_EQ(CallsOf(lines, "OESV4_OpenSession").size(), 2u);
  EXPECT_EQ(CallsOf(lines, "OESV4_CloseSession").size(), 2u);
  for (const std::string& line : CallsOf(lines, "OESV4_CloseSession")) EXPECT_THAT(line, HasSubstr(") = 0 [] "));
}

TEST_F(TraceTest, ATraceFileThatCannotBeOpenedIsReported) {
  dir.Copy(TEST_COMPONENT_V2, Lib("liboes_test_v2"));
  const std::string trace = dir / "absent/trace.log";
  SetEnv("OES_TRACE", trace);
  Load(dir.Path());
  EXPECT_TRUE(Logged(ZMLOG_WARNING, "OES call trace not written: " + trace + ": No such file or directory"));
  EXPECT_EQ(Names(), std::vector<std::string>{"V2TestOES"});
  const RF_LoadReport report = CRF_OESPlugins::GetProcessLoadReport();
  EXPECT_EQ(report.traceFile, trace);
  EXPECT_EQ(report.traceProblem, "No such file or directory");
}

// Each run appends: a second one starts with a line of its own.
TEST_F(TraceTest, EachRunStartsWithALineOfItsOwn) {
  const std::string trace = dir / "trace.log";
  dir.Copy(TEST_COMPONENT_V4, Lib("components/liboes_test_v4"));
  SetEnv("OES_TRACE", trace);
  Load(dir / "components");
  loader.Unload();
  const size_t calls = ReadLines(trace).size();
  Load(dir / "components");
  loader.Unload();
  EXPECT_EQ(TraceStarts(trace).size(), 2u);
  EXPECT_EQ(ReadLines(trace).size(), 2 * calls);
}

#if !defined(_WIN32)

// A symbolic link at the trace's path is refused, never followed, and so is
// a path that is not a regular file; the components load all the same.
TEST_F(TraceTest, ALinkOrAnotherKindOfFileIsRefused) {
  const std::string target = dir.Write("target.txt", "kept\n");
  const struct {
    std::string path;
    std::string problem;
  } refused[] = {{dir.Link(target, "link.log"), "a symbolic link, which the trace does not follow"},
                 {dir.Sub("folder.log"), "Is a directory"}};
  dir.Copy(TEST_COMPONENT_V2, Lib("components/liboes_test_v2"));
  for (const auto& entry : refused) {
    SCOPED_TRACE(entry.path);
    SetEnv("OES_TRACE", entry.path);
    Load(dir / "components");
    EXPECT_TRUE(Logged(ZMLOG_WARNING, "OES call trace not written: " + entry.path + ": " + entry.problem));
    EXPECT_EQ(CRF_OESPlugins::GetProcessLoadReport().traceProblem, entry.problem);
    EXPECT_EQ(Names(), std::vector<std::string>{"V2TestOES"});
    loader.Unload();
  }
  EXPECT_EQ(ReadLines(target), std::vector<std::string>{"kept"});
}

#endif

}  // namespace
}  // namespace oestest
