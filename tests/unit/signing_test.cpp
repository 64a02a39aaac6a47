// Sign, Verify, VerifySignatureInFile and GetSignDateTime; the sign shape
// that Sign, RawSign and SignBM share; the verify records of Verify,
// VerifyBM and VerifyPKCS1; and the opening checks of every signing and
// digest operation.
#include <array>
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

// The number is the decimal form of 0x2000016, the host code the tests check elsewhere in
// hexadecimal.
const std::string kNoCallbackWarning =
    "errcode: 33554454, errormsg: CRF_OESPlugin::SetExtendParam requires SetExtendParam";

// --- Opening checks: every operation of the family, with its entry line and
// failure value ---

using OpeningRun = int (*)(OESPlugin_OES&, IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE);
// One operation brought to a common call shape. The table's lambdas capture nothing, so they
// convert to plain function pointers, and operations that return bool are cast to int, which makes
// their failure value 0 where the int operations have -1.
struct Opening {
  const char* logName;
  const char* providerOp;  // must not run
  int failure;
  OpeningRun run;
};

// A new signing or digest operation needs a row here to get both opening tests. The sign rows pass
// six inputs because SignBM reads six; Sign and RawSign use the first five.
const Opening kOpenings[] = {
    {"OESPlugin_OES::Sign", "Sign", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       CCA_String in[6], out;
       return int(d.Sign(c, h, s, in, out));
     }},
    {"OESPlugin_OES::Verify", "Verify", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       return int(d.Verify(c, h, s, "1", "2", "3", "4", "5", "6", "7", "8", true));
     }},
    {"OESPlugin_OES::VerifySignatureInFile", "VerifySignatureInFile", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       return int(d.VerifySignatureInFile(c, h, s, reinterpret_cast<const unsigned char*>("ab"), 2, 0));
     }},
    {"OESPlugin_OES::GetSignDateTime", "GetSignDateTime", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       CCA_String out;
       return int(d.GetSignDateTime(c, h, s, out));
     }},
    {"OESPlugin_OES::GetSignMethod", "GetSignMethod", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       CCA_String out;
       return int(d.GetSignMethod(c, h, s, out));
     }},
    {"OESPlugin_OES::GetDigestMethod", "GetDigestMethod", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       CCA_String out;
       return int(d.GetDigestMethod(c, h, s, out));
     }},
    {"OESPlugin_OES::Digest", "Digest", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       CCA_String out;
       return int(d.Digest(c, h, s, "a", "b", out));
     }},
    {"OESPlugin_OES::Degist_Init", "Degist_Init", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       return int(d.Degist_Init(c, h, s, 1, "a"));
     }},
    {"OESPlugin_OES::Degist_Update", "Degist_Update", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       return int(d.Degist_Update(c, h, s, 1, "a"));
     }},
    {"OESPlugin_OES::Degist_Final", "Degist_Final", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       CCA_String out;
       return int(d.Degist_Final(c, h, s, 1, out));
     }},
    {"OESPlugin_OES::GetSignInfo", "GetSignInfo", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       SignatureInfo info;
       return int(d.GetSignInfo(c, h, s, "value", &info));
     }},
    {"OESPlugin_OES::GetRawSignInfo", "GetRawSignInfo", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       SignatureInfo info;
       return int(d.GetRawSignInfo(c, h, s, "value", &info));
     }},
    {"OESPlugin_OES::RawSign", "RawSign", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       CCA_String in[6], out;
       return int(d.RawSign(c, h, s, in, out));
     }},
    {"OESPlugin_OES::GetPKCS1Info", "GetPKCS1Info", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       return int(d.GetPKCS1Info(c, h, s, nullptr, nullptr, nullptr));
     }},
    {"OESPlugin_OES::VerifyPKCS1", "VerifyPKCS1", 0,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       return int(d.VerifyPKCS1(c, h, s, "1", "2", "3", "4"));
     }},
    {"OESPlugin_OES::SignBM", "SignBM", -1,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       CCA_String in[6], out;
       return d.SignBM(c, h, s, in, out);
     }},
    {"OESPlugin_OES::VerifyBM", "VerifyBM", -1,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       VerifyBMInfo info;
       return d.VerifyBM(c, h, s, &info);
     }},
    {"OESPlugin_OES::SetSignState", "SetSignState", -1,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s) {
       return d.SetSignState(c, h, s, "state");
     }},
};

// Runs each row of the table twice, once without a context and once without a provider handle,
// with the other arguments present, so the failure can be traced to the missing one.
class SigningOpeningTest : public DeviceTest, public ::testing::WithParamInterface<Opening> {};

// Without a context there is nowhere to record an error, so the log is the only trace. The
// comparison is with the complete list of lines: the entry line must be written before the context
// is checked, and nothing else may follow at these levels.
TEST_P(SigningOpeningTest, NullContextOnlyLogs) {
  const Opening& op = GetParam();
  host.Logger().Clear();  // the device's construction line
  EXPECT_EQ(op.run(*device, nullptr, Handle(), session), op.failure);
  EXPECT_EQ(LinesAt(ZMLOG_DEBUG), std::vector<std::string>{op.logName});
  EXPECT_EQ(LinesAt(ZMLOG_ERROR), std::vector<std::string>{"IZMApiContext is NULL"});
  // The fixture's own context was not passed in, so it must stay empty.
  EXPECT_FALSE(context.HasError());
  EXPECT_EQ(provider->fake().Calls(op.providerOp), 0);
}

// With a context present the same refusal is recorded there, as exactly one entry, and the
// provider operation is still not reached.
TEST_P(SigningOpeningTest, NullHandleIsReported) {
  const Opening& op = GetParam();
  EXPECT_EQ(op.run(*device, &context, nullptr, session), op.failure);
  ASSERT_EQ(context.Records().size(), 1u);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  EXPECT_EQ(provider->fake().Calls(op.providerOp), 0);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique.
// The provider's operation name fits; the log name with its colons would not.
INSTANTIATE_TEST_SUITE_P(All, SigningOpeningTest, ::testing::ValuesIn(kOpenings),
                         [](const auto& info) { return std::string(info.param.providerOp); });

// --- The sign shape: Sign, RawSign, SignBM ---

using SignHandler = std::function<int(OESSESSION_HANDLE, ProviderSignRecord&, std::string&)>;
// Lets one set of tests run over the three sign operations. The run member hides the different
// signatures and script sets the handler on the matching mock method, which cannot be chosen by
// name at run time.
struct SignShape {
  const char* name;  // operation, provider operation and function name
  int inputCount;
  bool returnsCode;  // int result (the provider's code, -1 when refused) instead of bool
  int (*run)(OESPlugin_OES&, IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String*, CCA_String&);
  void (*script)(MockProvider&, SignHandler);
};

// The scripts use WillRepeatedly, so the mock accepts any number of calls, including none. Tests
// that care how often the provider ran must count the calls themselves. The bool results are cast
// to int, while SignBM's code is passed on as it is.
const SignShape kSignShapes[] = {
    {"Sign", 5, false,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s, const CCA_String* in,
        CCA_String& out) { return int(d.Sign(c, h, s, in, out)); },
     [](MockProvider& p, SignHandler handler) { EXPECT_CALL(p, Sign).WillRepeatedly(handler); }},
    {"RawSign", 5, false,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s, const CCA_String* in,
        CCA_String& out) { return int(d.RawSign(c, h, s, in, out)); },
     [](MockProvider& p, SignHandler handler) { EXPECT_CALL(p, RawSign).WillRepeatedly(handler); }},
    {"SignBM", 6, true,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s, const CCA_String* in,
        CCA_String& out) { return d.SignBM(c, h, s, in, out); },
     [](MockProvider& p, SignHandler handler) { EXPECT_CALL(p, SignBM).WillRepeatedly(handler); }},
};

// Keeps what the provider saw on each call in parallel vectors, where index 0 is the first call
// and 1 the retry. The output starts as "before", so a test can tell an untouched result from an
// emptied one.
class SignShapeTest : public DeviceTest, public ::testing::WithParamInterface<SignShape> {
 protected:
  SignShapeTest() {
    // Each input has a zero byte and a tail, such as "in1", zero, "z", so a copy that stops at the
    // zero is noticed.
    for (int n = 0; n < 6; ++n) inputs[n] = CCA_String(std::string("in") + char('1' + n) + std::string("\0z", 2));
  }
  int Run(const CCA_String* in) { return GetParam().run(*device, &context, Handle(), session, in, signedValue); }
  // Scripted provider answers, one per call; every call is recorded.
  void ProviderAnswers(std::vector<int> answers, const std::string& output = std::string("SIG\0VAL", 7)) {
    // The answers and the output are captured by value because the handler runs after this
    // function has returned.
    GetParam().script(*provider, [this, answers, output](OESSESSION_HANDLE s, ProviderSignRecord& record,
                                                         std::string& value) {
      seenSessions.push_back(s);
      // Only the addresses are kept, to compare one call with the next. They must not be
      // dereferenced later, since the record belongs to the call in progress.
      seenRecords.push_back(&record);
      // Equal addresses alone would not show a record whose content changed between calls, so two
      // of its fields are saved as text as well.
      seenFields.push_back(record.field[0] + "|" + record.field[5]);
      seenOutputs.push_back(&value);
      // The number of calls recorded so far picks the answer. A call beyond the scripted ones
      // makes at() throw instead of repeating an old answer, and a test that scripts anew must
      // clear seenRecords first.
      const int answer = answers.at(seenRecords.size() - 1);
      if (answer == 0) value = output;
      return answer;
    });
  }
  // These three translate an outcome into the value the operation returns. For a provider code of
  // 7, Sign and RawSign give 0 (false) and SignBM gives 7; for a refusal by the device itself they
  // give 0 and -1.
  int Success() const { return GetParam().returnsCode ? 0 : 1; }
  int Refused() const { return GetParam().returnsCode ? -1 : 0; }
  int ProviderFailure(int code) const { return GetParam().returnsCode ? code : 0; }

  CCA_String inputs[6];
  CCA_String signedValue{"before"};
  std::vector<OESSESSION_HANDLE> seenSessions;
  std::vector<const ProviderSignRecord*> seenRecords;
  std::vector<std::string> seenFields;
  std::vector<const std::string*> seenOutputs;
};

// The exchange must come before the signing call, because the provider may need the parameters in
// order to sign. The sequence object enforces that order: host callback, SetExtendParam, then the
// operation.
TEST_P(SignShapeTest, InputsFillTheRecordAfterTheExchangeAndTheValueKeepsEveryByte) {
  const SignShape& op = GetParam();
  InstallCallback();
  ProviderSignRecord seen;
  {
    ::testing::InSequence order;
    EXPECT_CALL(callback, GetExtendParam(CCA_String(op.name), CCA_String("PIN;MODE"), _));
    EXPECT_CALL(*provider, SetExtendParam(session, std::string("PIN;MODE"), std::string("PIN=1234;MODE=A")));
    // The script is called while the sequence object is alive, so the expectation it creates
    // becomes the third step.
    op.script(*provider, [&](OESSESSION_HANDLE s, ProviderSignRecord& record, std::string& value) {
      EXPECT_EQ(s, session);
      // Copied because the fields are checked after the operation has returned.
      seen = record;
      value = std::string("SIG\0VAL", 7);
      return 0;
    });
  }
  EXPECT_EQ(Run(inputs), Success());
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    // Fields past the operation's input count must be empty: Sign fills 1 to 5 and leaves 6 empty,
    // whereas SignBM also fills 6 from its sixth input.
    EXPECT_EQ(seen.Field(n), n <= op.inputCount ? inputs[n - 1].Bytes() : std::string());
  }
  EXPECT_EQ(signedValue.Bytes(), std::string("SIG\0VAL", 7));
  EXPECT_FALSE(context.HasError());
}

TEST_P(SignShapeTest, LoginRetryRepeatsTheCallWithTheSameRecord) {
  InstallCallback();
  // The first answer asks for a login and the second succeeds. The parameters are exchanged once,
  // before the first call, and not again for the retry.
  ProviderAnswers({3000501, 0});
  EXPECT_CALL(callback, GetExtendParam(_, _, _)).Times(1);  // no second exchange
  EXPECT_CALL(*provider, GetErrMessage(session, 3000501, std::string())).WillOnce(Return("log in first"));
  EXPECT_CALL(callback, CallbackLogin(&context, Handle(), session)).WillOnce(Return(0));
  EXPECT_EQ(Run(inputs), Success());
  ASSERT_EQ(seenRecords.size(), 2u);
  // The retry reuses the same record and the same output string, with the saved fields unchanged.
  // The output being shared is why the next test checks that it is emptied in between.
  EXPECT_EQ(seenRecords[0], seenRecords[1]);
  EXPECT_EQ(seenOutputs[0], seenOutputs[1]);
  EXPECT_EQ(seenFields[0], seenFields[1]);
  EXPECT_EQ(seenSessions, (std::vector<OESSESSION_HANDLE>{session, session}));
  EXPECT_EQ(signedValue.Bytes(), std::string("SIG\0VAL", 7));
  // The login request stays recorded although the operation succeeded in the end, so a caller has
  // to go by the return value and not by an empty context.
  ASSERT_EQ(context.Records().size(), 1u);
  EXPECT_EQ(context.OESErrorCode(), 3000501);
  EXPECT_EQ(context.OESErrorMessage(), "log in first");
}

// A provider that writes part of an answer before asking for a login, and
// appends to what it is given: the retry starts from an empty string.
TEST_P(SignShapeTest, BytesOfAFailedFirstAnswerNeverReachTheHost) {
  InstallCallback();
  int calls = 0;
  GetParam().script(*provider, [&](OESSESSION_HANDLE, ProviderSignRecord&, std::string& value) {
    // Appending makes leftovers visible. If the string were not emptied before the retry, the host
    // would receive the eight bytes of the first answer followed by "SIG".
    value += ++calls == 1 ? std::string("PART\0IAL", 8) : std::string("SIG");
    return calls == 1 ? 3000501 : 0;
  });
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).WillOnce(Return(0));
  EXPECT_EQ(Run(inputs), Success());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(signedValue.Bytes(), "SIG");
}

TEST_P(SignShapeTest, ProviderFailureIsReportedUnderTheOperationsName) {
  const SignShape& op = GetParam();
  // How provider codes map to host codes in the sign family: 1, 10 and 512 have host codes of
  // their own, and 7 stands for a code that falls to the general 0x2000016.
  const struct {
    int provider;
    int host;
  } rows[] = {{1, 0x2000026}, {7, 0x2000016}, {10, 0x2000028}, {512, 0x2000027}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    context.Clear();
    // Restarts the answer index. Without this the second row would ask for answer 1 of a list that
    // has only answer 0.
    seenRecords.clear();
    // GoogleMock tries the newest expectation first, so each row's script hides the one before it.
    ProviderAnswers({row.provider});  // no callback: a 1 is reported at once
    EXPECT_EQ(Run(inputs), ProviderFailure(row.provider));
    EXPECT_EQ(seenRecords.size(), 1u);
    EXPECT_EQ(context.ErrorCode(), row.host);
    EXPECT_EQ(context.ErrorText(), "fake error " + std::to_string(row.provider) + " in " + op.name);
    EXPECT_EQ(context.OESErrorCode(), row.provider);
    // A failed operation must leave the caller's output as it was.
    EXPECT_EQ(signedValue, "before");
  }
  // Comes from the parameter exchange that precedes the call. Without a callback it only warns,
  // and the operation goes on to the provider.
  EXPECT_TRUE(Logged(ZMLOG_WARNING, kNoCallbackWarning));
}

TEST_P(SignShapeTest, FailedLoginEndsWithTheFailureValue) {
  InstallCallback();
  ProviderAnswers({1});
  // A nonzero answer from the host's login counts as a failure, which ends the operation without a
  // second provider call.
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).WillOnce(Return(5));
  EXPECT_EQ(Run(inputs), Refused());  // SignBM: -1, not the provider's 1
  EXPECT_EQ(seenRecords.size(), 1u);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OESPlugin_OES::_Login  CallbackLogin failed");
  // Both errors remain readable: the host code tells of the failed login, and the provider code is
  // still the 1 that asked for it.
  EXPECT_EQ(context.OESErrorCode(), 1);
  EXPECT_EQ(signedValue, "before");
}

// A failed exchange is recorded but does not end the operation: the provider is still called and
// its output delivered. The result is therefore a success with an error in the context.
TEST_P(SignShapeTest, FailedSetExtendParamDoesNotStopTheCall) {
  InstallCallback();
  EXPECT_CALL(*provider, SetExtendParam(_, _, _)).WillOnce(Return(9));
  ProviderAnswers({0}, "done");
  EXPECT_EQ(Run(inputs), Success());
  EXPECT_EQ(signedValue, "done");
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "CRF_OESPlugin::SetExtendParam Failed");
}

TEST_P(SignShapeTest, MissingInputsAreRefusedBeforeAnyProviderCall) {
  InstallCallback();
  ProviderAnswers({0});
  // Asking for the parameter names is the exchange's first step towards the provider, so this
  // shows that the inputs are checked before the exchange starts and not just before signing.
  EXPECT_CALL(*provider, GetParamNameList(_, _)).Times(0);
  EXPECT_EQ(Run(nullptr), Refused());
  EXPECT_TRUE(seenRecords.empty());
  EXPECT_EQ(context.ErrorCode(), 0x2000002);
  EXPECT_EQ(context.ErrorText(), "Parameter error");
  EXPECT_EQ(signedValue, "before");
}

INSTANTIATE_TEST_SUITE_P(All, SignShapeTest, ::testing::ValuesIn(kSignShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Verify records: Verify, VerifyBM, VerifyPKCS1 ---

using VerifyHandler = std::function<int(OESSESSION_HANDLE, ProviderVerifyRecord&)>;
// Describes how one verify operation spreads its host values over the provider's record. The
// script expects exactly one call, so it has to be set again before each run.
struct VerifyShape {
  const char* name;
  // Runs with host values 1..8 (VerifyPKCS1 takes the first four) and the flag.
  int (*run)(OESPlugin_OES&, IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String*, bool);
  void (*script)(MockProvider&, VerifyHandler);
  std::array<int, 11> source;  // host value of each record field; 0: stays empty
  bool carriesFlag;
};

// Read each source row by field. For Verify, field 1 takes host value 3, fields 4 and 5 take 7 and
// 6, and field 6 takes 2; host values 1 and 8 reach no field. VerifyBM differs only in field 8,
// which takes host value 8. VerifyPKCS1 uses fields 3, 5, 6 and 7 for host values 2, 3, 1 and 4.
const VerifyShape kVerifyShapes[] = {
    {"Verify",
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s, const CCA_String* v, bool flag) {
       return int(d.Verify(c, h, s, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], flag));
     },
     [](MockProvider& p, VerifyHandler handler) { EXPECT_CALL(p, Verify).WillOnce(handler); },
     {3, 4, 5, 7, 6, 2, 0, 0, 0, 0, 0}, true},
    {"VerifyBM",
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s, const CCA_String* v, bool flag) {
       VerifyBMInfo info;
       for (int n = 0; n < 8; ++n) info.value[n] = v[n];
       info.flag = flag ? 1 : 0;
       // VerifyBM returns 0 for success where the others return true, so the result is turned
       // round to let one test expect 1 from all three.
       return d.VerifyBM(c, h, s, &info) == 0 ? 1 : 0;
     },
     [](MockProvider& p, VerifyHandler handler) { EXPECT_CALL(p, VerifyBM).WillOnce(handler); },
     {3, 4, 5, 7, 6, 2, 0, 8, 0, 0, 0}, true},
    {"VerifyPKCS1",
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s, const CCA_String* v, bool) {
       return int(d.VerifyPKCS1(c, h, s, v[0], v[1], v[2], v[3]));
     },
     [](MockProvider& p, VerifyHandler handler) { EXPECT_CALL(p, VerifyPKCS1).WillOnce(handler); },
     {0, 0, 2, 0, 3, 1, 4, 0, 0, 0, 0}, false},
};

class VerifyRecordTest : public DeviceTest, public ::testing::WithParamInterface<VerifyShape> {};

// Runs each operation with the flag on and off. The values carry a zero byte and a tail, so a
// field filled only up to the zero would not match.
TEST_P(VerifyRecordTest, HostValuesGoToTheirFieldsByFullLength) {
  const VerifyShape& op = GetParam();
  CCA_String values[8];
  for (int n = 0; n < 8; ++n) values[n] = CCA_String(std::string("value") + char('1' + n) + std::string("\0x", 2));
  for (bool flag : {true, false}) {
    SCOPED_TRACE(flag);
    ProviderVerifyRecord seen;
    // Set to the opposite of what is expected, so the check below passes only if the handler ran
    // and the device handed over a record with this flag off.
    seen.secondFlag = true;
    op.script(*provider, [&](OESSESSION_HANDLE s, ProviderVerifyRecord& record) {
      EXPECT_EQ(s, session);
      seen = record;
      return 0;
    });
    EXPECT_EQ(op.run(*device, &context, Handle(), session, values, flag), 1);
    for (int field = 1; field <= 11; ++field) {
      SCOPED_TRACE(field);
      const int source = op.source[field - 1];
      EXPECT_EQ(seen.Field(field), source == 0 ? std::string() : values[source - 1].Bytes());
    }
    // For VerifyPKCS1, which has no flag argument, the field must be false in both rounds; the
    // other two pass the host's flag on.
    EXPECT_EQ(seen.firstFlag, op.carriesFlag && flag);
    EXPECT_FALSE(seen.secondFlag);
  }
  EXPECT_FALSE(context.HasError());
}

INSTANTIATE_TEST_SUITE_P(All, VerifyRecordTest, ::testing::ValuesIn(kVerifyShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Verify ---

class SigningTest : public DeviceTest {
 protected:
  bool Verify() { return device->Verify(&context, Handle(), session, "1", "2", "3", "4", "5", "6", "7", "8", false); }
  // The number of answers is also the exact number of provider calls expected: two answers demand
  // a retry, one forbids it. A later call to this helper adds a newer expectation, which
  // GoogleMock then prefers.
  void VerifyAnswers(std::initializer_list<int> answers) {
    auto& expectation = EXPECT_CALL(*provider, Verify(session, _));
    for (int answer : answers) expectation.WillOnce(Return(answer));
  }
};

// Verify reverses the order used by Sign: it calls the provider first and exchanges parameters
// only when the answer is 512. The callback is installed, so the zero counts show that neither a
// success nor a 1 leads to it.
TEST_F(SigningTest, VerifyAsksForParametersOnlyAfter512) {
  InstallCallback();
  EXPECT_CALL(callback, GetExtendParam(_, _, _)).Times(0);
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
  VerifyAnswers({0});
  EXPECT_TRUE(Verify());

  // A login request is an ordinary failure here.
  VerifyAnswers({1});
  EXPECT_FALSE(Verify());
  // Code 1 gives the general host code here and a JSON text, unlike Sign, where it maps to
  // 0x2000026 with the plain message.
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "{\"Func\":\"Verify\",\"ErrCode\":1,\"Msg\":\"fake error 1 in Verify\"}");
}

// The sequence pins the whole path: a first call answered 512, the host's parameters, their
// transfer to the provider, then a second call that decides the result. The 512 leaves no trace in
// the context once the second call succeeds.
TEST_F(SigningTest, Verify512ThenSuccessAfterTheExchange) {
  InstallCallback();
  ::testing::InSequence order;
  EXPECT_CALL(*provider, Verify(session, _)).WillOnce(Return(512));
  EXPECT_CALL(callback, GetExtendParam(CCA_String("Verify"), CCA_String("PIN;MODE"), _));
  EXPECT_CALL(*provider, SetExtendParam(session, _, _));
  EXPECT_CALL(*provider, Verify(session, _)).WillOnce(Return(0));
  EXPECT_TRUE(Verify());
  EXPECT_FALSE(context.HasError());
}

TEST_F(SigningTest, Verify512WithoutCallbackIsReportedAsJson) {
  // A single answer: when no callback can supply parameters there is no second call, and the 512
  // itself becomes the result.
  VerifyAnswers({512});
  EXPECT_FALSE(Verify());
  EXPECT_TRUE(Logged(ZMLOG_WARNING, kNoCallbackWarning));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "{\"Func\":\"Verify\",\"ErrCode\":512,\"Msg\":\"fake error 512 in Verify\"}");
  EXPECT_EQ(context.OESErrorCode(), 512);
  EXPECT_EQ(context.OESErrorMessage(), "fake error 512 in Verify");
}

// If the provider rejects the parameters, a retry has no point, so Verify is called once. The
// failed transfer is recorded first and the original 512 after it, as the order of the records
// shows.
TEST_F(SigningTest, Verify512WithFailedSetExtendParamReportsThe512) {
  InstallCallback();
  EXPECT_CALL(*provider, SetExtendParam(_, _, _)).WillOnce(Return(4));
  VerifyAnswers({512});
  EXPECT_FALSE(Verify());
  const std::vector<ZMContextRecord> records = context.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].text, "CRF_OESPlugin::SetExtendParam Failed");
  EXPECT_EQ(records[1].code, 0x2000016);
  EXPECT_EQ(records[1].text, "{\"Func\":\"Verify\",\"ErrCode\":512,\"Msg\":\"fake error 512 in Verify\"}");
}

TEST_F(SigningTest, VerifySecond512IsTheAnswer) {
  InstallCallback();
  // The exchange happens at most once. A second 512 is reported as the failure and does not start
  // another round.
  VerifyAnswers({512, 512});
  EXPECT_FALSE(Verify());
  EXPECT_EQ(context.OESErrorCode(), 512);
}

TEST_F(SigningTest, VerifyCodeInJsonRange) {
  // 0x905 is 2309 in decimal, as the JSON text shows. It selects host code 0x1000016, where codes
  // such as 1 and 512 give 0x2000016.
  VerifyAnswers({0x905});
  EXPECT_FALSE(Verify());
  EXPECT_EQ(context.ErrorCode(), 0x1000016);
  EXPECT_EQ(context.ErrorText(), "{\"Func\":\"Verify\",\"ErrCode\":2309,\"Msg\":\"fake error 2309 in Verify\"}");
}

// --- VerifySignatureInFile ---

TEST_F(SigningTest, VerifySignatureInFilePassesTheBlock) {
  const unsigned char bytes[] = {'a', 0, 'b', 'c', 0};
  // The length decides what is passed on, not the zero bytes: 2 cuts the block after its first
  // zero, and 5 keeps both. A length of 0 is a valid empty block, with or without a pointer. The
  // last argument must arrive unchanged, also when negative.
  const struct {
    const unsigned char* data;
    int length;
    std::string expected;
  } rows[] = {{bytes, 5, std::string("a\0bc\0", 5)}, {bytes, 2, std::string("a\0", 2)}, {bytes, 0, ""},
              {nullptr, 0, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    EXPECT_CALL(*provider, VerifySignatureInFile(session, row.expected, -77)).WillOnce(Return(0));
    EXPECT_TRUE(device->VerifySignatureInFile(&context, Handle(), session, row.data, row.length, -77));
  }
  EXPECT_FALSE(context.HasError());
}

TEST_F(SigningTest, VerifySignatureInFileRefusesABadBlock) {
  const unsigned char bytes[] = {'a'};
  // The two combinations that describe no block: bytes promised without a pointer, and a negative
  // length. Both are refused with one parameter error before the provider is called.
  const struct {
    const unsigned char* data;
    int length;
  } rows[] = {{nullptr, 3}, {bytes, -1}};
  EXPECT_CALL(*provider, VerifySignatureInFile(_, _, _)).Times(0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    context.Clear();
    EXPECT_FALSE(device->VerifySignatureInFile(&context, Handle(), session, row.data, row.length, 1));
    ASSERT_EQ(context.Records().size(), 1u);
    EXPECT_EQ(context.ErrorCode(), 0x2000002);
    EXPECT_EQ(context.ErrorText(), "Parameter error");
  }
}

// Unlike Verify, this operation does not answer 512 with a parameter exchange; every row is a
// single provider call whose failure is reported at once. The total of three calls for three rows
// confirms it.
TEST_F(SigningTest, VerifySignatureInFileReportsAsJsonWithoutSteps) {
  InstallCallback();
  EXPECT_CALL(callback, GetExtendParam(_, _, _)).Times(0);
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
  const unsigned char bytes[] = {'x'};
  const struct {
    int provider;
    int host;
  } rows[] = {{0x9FF, 0x1000016}, {512, 0x2000016}, {1, 0x2000016}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    provider->fake().FailNext("VerifySignatureInFile", row.provider);
    EXPECT_FALSE(device->VerifySignatureInFile(&context, Handle(), session, bytes, 1, 0));
    EXPECT_EQ(context.ErrorCode(), row.host);
    const std::string code = std::to_string(row.provider);
    EXPECT_EQ(context.ErrorText(), "{\"Func\":\"VerifySignatureInFile\",\"ErrCode\":" + code +
                                       ",\"Msg\":\"fake error " + code + " in VerifySignatureInFile\"}");
  }
  EXPECT_EQ(provider->fake().Calls("VerifySignatureInFile"), 3);
}

// --- GetSignDateTime ---

TEST_F(SigningTest, GetSignDateTimeReturnsEveryByte) {
  // The provider has to be given an empty string to fill. The answer contains a zero byte and must
  // come back in all its six bytes.
  EXPECT_CALL(*provider, GetSignDateTime(session, ::testing::IsEmpty()))
      .WillOnce(DoAll(SetArgReferee<1>(std::string("2026\0Z", 6)), Return(0)));
  CCA_String dateTime;
  EXPECT_TRUE(device->GetSignDateTime(&context, Handle(), session, dateTime));
  EXPECT_EQ(dateTime.Bytes(), std::string("2026\0Z", 6));
}

TEST_F(SigningTest, GetSignDateTimeFailureWithoutSteps) {
  InstallCallback();
  EXPECT_CALL(callback, GetExtendParam(_, _, _)).Times(0);
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
  // The codes map as in the sign family, with plain message text instead of JSON, but 1 brings no
  // login and 512 no exchange.
  const struct {
    int provider;
    int host;
  } rows[] = {{10, 0x2000028}, {1, 0x2000026}, {512, 0x2000027}};
  // Shared by all rows on purpose: a failure that wrote to it would also show in the rows that
  // follow.
  CCA_String dateTime("before");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    provider->fake().FailNext("GetSignDateTime", row.provider);
    EXPECT_FALSE(device->GetSignDateTime(&context, Handle(), session, dateTime));
    EXPECT_EQ(context.ErrorCode(), row.host);
    EXPECT_EQ(context.ErrorText(), "fake error " + std::to_string(row.provider) + " in GetSignDateTime");
    EXPECT_EQ(dateTime, "before");
  }
  EXPECT_EQ(provider->fake().Calls("GetSignDateTime"), 3);
}

}  // namespace
}  // namespace oestest
