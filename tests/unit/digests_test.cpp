// GetSignMethod and GetDigestMethod (parameters only after 512), Digest and
// the digest in steps (entry "Digest", no exchange, no login).
#include <functional>
#include <string>
#include <vector>

#include "device_fixture.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgReferee;

// --- GetSignMethod, GetDigestMethod ---

using MethodHandler = std::function<int(OESSESSION_HANDLE, std::string&)>;
// One row per query, so the same tests run for both. `run` points to the device operation;
// `script` is a function because EXPECT_CALL needs the mock method's name written out in the
// source.
struct MethodQuery {
  const char* name;
  bool (OESPlugin_OES::*run)(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, CCA_String&);
  void (*script)(MockProvider&, MethodHandler);
};

// EXPECT_CALL without an argument list accepts any arguments, and WillRepeatedly sets no limit on
// calls. Session and number of calls are therefore checked by the handler and the tests.
const MethodQuery kMethodQueries[] = {
    {"GetSignMethod", &OESPlugin_OES::GetSignMethod,
     [](MockProvider& p, MethodHandler handler) { EXPECT_CALL(p, GetSignMethod).WillRepeatedly(handler); }},
    {"GetDigestMethod", &OESPlugin_OES::GetDigestMethod,
     [](MockProvider& p, MethodHandler handler) { EXPECT_CALL(p, GetDigestMethod).WillRepeatedly(handler); }},
};

class MethodQueryTest : public DeviceTest, public ::testing::WithParamInterface<MethodQuery> {
 protected:
  // std::unique_ptr has no ->* operator, so the device is dereferenced before the member pointer
  // is applied.
  bool Run() { return ((*device).*GetParam().run)(&context, Handle(), session, method); }
  // One answer per call; a successful call writes "method<call number>".
  void ProviderAnswers(std::vector<int> answers) {
    // The handler owns a copy of the answers but counts in the fixture's `calls`. A call past the
    // end of the list throws from at() after it has been counted, so the tests' checks of `calls`
    // notice it.
    GetParam().script(*provider, [this, answers](OESSESSION_HANDLE s, std::string& out) {
      EXPECT_EQ(s, session);
      const int answer = answers.at(calls++);
      // `calls` has already been raised here, so a first successful call writes "method1", not
      // "method0".
      if (answer == 0) out = "method" + std::to_string(calls);
      return answer;
    });
  }
  // Repeats the wording of the mock's default GetErrMessage, which these tests leave in place.
  std::string Message(int code) const { return "fake error " + std::to_string(code) + " in " + GetParam().name; }

  // A starting text that the handler cannot produce shows whether the output was written.
  CCA_String method{"before"};
  int calls = 0;
};

TEST_P(MethodQueryTest, AnswerWithoutParameterRequest) {
  InstallCallback();
  EXPECT_CALL(callback, GetExtendParam(_, _, _)).Times(0);
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
  // One answer for each of the two runs: if the 1 led to a login and a repeat, a third call would
  // show up in `calls`.
  ProviderAnswers({0, 1});
  EXPECT_TRUE(Run());
  EXPECT_EQ(method, "method1");
  // A login request is reported, never retried.
  EXPECT_FALSE(Run());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(context.ErrorCode(), 0x2000026);
  EXPECT_EQ(context.ErrorText(), Message(1));
  // The failed run leaves the text of the earlier success in place.
  EXPECT_EQ(method, "method1");
}

TEST_P(MethodQueryTest, SecondCallAfterASuccessfulExchange) {
  InstallCallback();
  // The host's callback is told which operation needs parameters, by the operation's own name, and
  // which parameters the provider listed.
  EXPECT_CALL(callback, GetExtendParam(CCA_String(GetParam().name), CCA_String("PIN;MODE"), _)).Times(1);
  ProviderAnswers({512, 0});
  EXPECT_TRUE(Run());
  EXPECT_EQ(calls, 2);
  // The first call answered 512 and wrote nothing, so the text comes from call number 2.
  EXPECT_EQ(method, "method2");
  EXPECT_FALSE(context.HasError());
}

TEST_P(MethodQueryTest, Kept512IsReportedPlainly) {
  // No callback: the exchange fails, so there is no second call.
  ProviderAnswers({512});
  // The failed exchange shows up as a warning whose code 33554454 is 0x2000016 in decimal. The
  // error that ends the call is still the provider's 512, mapped to 0x2000027.
  EXPECT_FALSE(Run());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(
      Logged(ZMLOG_WARNING, "errcode: 33554454, errormsg: CRF_OESPlugin::SetExtendParam requires SetExtendParam"));
  EXPECT_EQ(context.ErrorCode(), 0x2000027);
  EXPECT_EQ(context.ErrorText(), Message(512));
  EXPECT_EQ(method, "before");
}

TEST_P(MethodQueryTest, Second512EndsWithoutAThirdCall) {
  InstallCallback();
  // The exchange succeeds this time, but 512 is acted on once: a second 512 is reported like any
  // other failure.
  ProviderAnswers({512, 512});
  EXPECT_FALSE(Run());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(context.ErrorCode(), 0x2000027);
  EXPECT_EQ(method, "before");
}

// The row's name becomes part of the test's name, so it has to be unique within the table.
INSTANTIATE_TEST_SUITE_P(All, MethodQueryTest, ::testing::ValuesIn(kMethodQueries),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Digest and the digest steps ---

struct DigestStep {
  const char* name;  // operation and provider operation
  bool (*run)(OESPlugin_OES&, IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE);
};

// The lambdas capture nothing and so convert to plain function pointers. Outputs go to locals that
// are thrown away, because these shared tests look at results, errors and call counts.
const DigestStep kDigestSteps[] = {
    {"Digest",
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       CCA_String out;
       return d.Digest(c, h, s, "a", "b", out);
     }},
    {"Degist_Init",
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       return d.Degist_Init(c, h, s, 3, "a");
     }},
    {"Degist_Update",
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       return d.Degist_Update(c, h, s, 3, "a");
     }},
    {"Degist_Final",
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       CCA_String out;
       return d.Degist_Final(c, h, s, 3, out);
     }},
};

class DigestStepTest : public DeviceTest, public ::testing::WithParamInterface<DigestStep> {
 protected:
  bool Run() { return GetParam().run(*device, &context, Handle(), session); }
};

TEST_P(DigestStepTest, FailureIsReportedUnderDigest) {
  const struct {
    int provider;
    // Code 10 has a host code of its own, while 2 falls into the general 0x2000016.
    int host;
  } rows[] = {{10, 0x2000028}, {2, 0x2000016}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    // The failure is planted under the provider operation's own name, such as "Degist_Init", but
    // the message is asked for and worded under "Digest" for all four rows.
    provider->fake().FailNext(GetParam().name, row.provider);
    EXPECT_CALL(*provider, GetErrMessage(session, row.provider, std::string("Digest")));
    EXPECT_FALSE(Run());
    EXPECT_EQ(context.ErrorCode(), row.host);
    EXPECT_EQ(context.ErrorText(), "fake error " + std::to_string(row.provider) + " in Digest");
    EXPECT_EQ(context.OESErrorCode(), row.provider);
  }
}

TEST_P(DigestStepTest, NeverCallsTheCallback) {
  InstallCallback();
  EXPECT_CALL(callback, GetExtendParam(_, _, _)).Times(0);
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
  // An exchange would start by asking the provider for its parameter names, so this catches one
  // even if it never got as far as the callback.
  EXPECT_CALL(*provider, GetParamNameList(_, _)).Times(0);
  EXPECT_TRUE(Run());
  const struct {
    int provider;
    // These are the codes that start a login (1 and 3000501) or an exchange (512) in other
    // operations. Here they go straight to the report, even with a callback installed.
    int host;
  } rows[] = {{1, 0x2000026}, {3000501, 0x2000016}, {512, 0x2000027}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    provider->fake().FailNext(GetParam().name, row.provider);
    EXPECT_FALSE(Run());
    EXPECT_EQ(context.ErrorCode(), row.host);
  }
  // One successful run and three failing ones make four calls, so no failure was followed by a
  // repeat.
  EXPECT_EQ(provider->fake().Calls(GetParam().name), 4);
}

INSTANTIATE_TEST_SUITE_P(All, DigestStepTest, ::testing::ValuesIn(kDigestSteps),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What each digest operation moves ---

class DigestsTest : public DeviceTest {};

TEST_F(DigestsTest, DigestMovesEveryByteBothWays) {
  // The provider has to receive an empty output string: the host's "before" is not passed down to
  // it.
  EXPECT_CALL(*provider, Digest(session, std::string("a\0b", 3), std::string("\0c", 2), ::testing::IsEmpty()))
      .WillOnce(DoAll(SetArgReferee<3>(std::string("\x01\0\x02", 3)), Return(0)));
  CCA_String digest("before");
  EXPECT_TRUE(device->Digest(&context, Handle(), session, CCA_String("a\0b", 3), CCA_String("\0c", 2), digest));
  EXPECT_EQ(digest.Bytes(), std::string("\x01\0\x02", 3));
}

TEST_F(DigestsTest, DigestFailureLeavesTheOutput) {
  // The provider fills its output and then fails with 7. What it wrote must not reach the host.
  EXPECT_CALL(*provider, Digest(_, _, _, _)).WillOnce(DoAll(SetArgReferee<3>(std::string("partial")), Return(7)));
  CCA_String digest("before");
  EXPECT_FALSE(device->Digest(&context, Handle(), session, "a", "b", digest));
  EXPECT_EQ(digest, "before");
}

TEST_F(DigestsTest, StepsPassTheValueAndBytesUnchanged) {
  ::testing::InSequence order;
  // The value -5 and the embedded zeros show that the device passes number and bytes through
  // without checking or shortening them. The sequence object above makes the order of the three
  // steps part of the test.
  EXPECT_CALL(*provider, Degist_Init(session, -5, std::string("init\0x", 6))).WillOnce(Return(0));
  EXPECT_CALL(*provider, Degist_Update(session, -5, std::string("\0data", 5))).WillOnce(Return(0));
  EXPECT_CALL(*provider, Degist_Final(session, -5, ::testing::IsEmpty()))
      .WillOnce(DoAll(SetArgReferee<2>(std::string("\xAB\0\xCD", 3)), Return(0)));
  CCA_String digest;
  EXPECT_TRUE(device->Degist_Init(&context, Handle(), session, -5, CCA_String("init\0x", 6)));
  EXPECT_TRUE(device->Degist_Update(&context, Handle(), session, -5, CCA_String("\0data", 5)));
  EXPECT_TRUE(device->Degist_Final(&context, Handle(), session, -5, digest));
  EXPECT_EQ(digest.Bytes(), std::string("\xAB\0\xCD", 3));
  EXPECT_FALSE(context.HasError());
}

TEST_F(DigestsTest, FinalFailureLeavesTheOutput) {
  // As with Digest, the output is handed to the host after success only, so "partial" is dropped.
  EXPECT_CALL(*provider, Degist_Final(_, _, _)).WillOnce(DoAll(SetArgReferee<2>(std::string("partial")), Return(10)));
  CCA_String digest("before");
  EXPECT_FALSE(device->Degist_Final(&context, Handle(), session, 1, digest));
  EXPECT_EQ(digest, "before");
}

}  // namespace
}  // namespace oestest
