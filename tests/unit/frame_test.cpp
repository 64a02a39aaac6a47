// The call frame: opening checks, the optional steps, the code mapping and the
// two error reporters, exercised through frames of each shape.
#include <stdexcept>

#include "device/operation_table.h"
#include "device_fixture.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

namespace oestest {
namespace {

using oesplugin::CallFrame;
using oesplugin::Exchange;
using oesplugin::Forward;
using oesplugin::OpSpec;
using oesplugin::Reporter;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgReferee;

// Operations of each shape (steps and reporter), from the operation table.
const OpSpec& kPlainWithSteps = oesplugin::op::kGetSeal;
// Run calls the provider's GetSeal for this shape as well; the operation supplies the steps and
// the name "GetSealInfo" used in the report.
const OpSpec& kPlainBare = oesplugin::op::kGetSealInfo;
// Failures of this shape are reported as a JSON text, and parameters are exchanged after an answer
// of 512, not before the first call.
const OpSpec& kJsonAfter512 = oesplugin::op::kVerify;
const OpSpec& kPlainAfter512 = oesplugin::op::kGetSignMethod;

class FrameTest : public DeviceTest {
 protected:
  // A bool operation of the given shape whose provider call is GetSeal.
  bool Run(const OpSpec& op, IZMApiContext* ctx, OESPLUGIN_HANDLE handle) {
    // The operation passed in decides the steps around the provider call and the name used in logs
    // and reports. The provider call itself is GetSeal for every shape, so one expectation serves
    // them all.
    return Forward(*device, op, ctx, handle, session, false, [&](CallFrame& frame) {
      std::string data;
      // The call is handed over as a lambda because the frame may run it a second time, after a
      // login or an exchange. An empty result means the frame has already ended the operation, as
      // after a failed login; reporting again would cover the error it recorded.
      std::optional<int> result = frame.Call([&] { return frame.provider().GetSeal(session, "id", data); });
      if (!result) return false;
      if (*result != 0) return frame.Report(*result);
      return true;
    });
  }
  void ProviderAnswers(std::initializer_list<int> results) {
    // Each WillOnce adds one answer and one required call. The list thus fixes the exact number of
    // provider calls: {512, 512} also states that there is no third.
    auto& expectation = EXPECT_CALL(*provider, GetSeal(session, std::string("id"), _));
    for (int r : results) expectation.WillOnce(Return(r));
  }
};

TEST_F(FrameTest, NullContextOnlyLogs) {
  EXPECT_CALL(*provider, GetSeal(_, _, _)).Times(0);
  EXPECT_FALSE(Run(kPlainWithSteps, nullptr, Handle()));
  // The entry line comes before the context check and is written even when the call is refused.
  EXPECT_EQ(LinesAt(ZMLOG_DEBUG).back(), "OESPlugin_OES::GetSeal");
  EXPECT_TRUE(Logged(ZMLOG_ERROR, "IZMApiContext is NULL"));
  EXPECT_FALSE(context.HasError());
}

TEST_F(FrameTest, NullHandleIsReportedWithoutProviderCall) {
  EXPECT_FALSE(Run(kPlainWithSteps, &context, nullptr));
  // A single record, since no provider could be asked for a code or message.
  ASSERT_EQ(context.Records().size(), 1u);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
}

TEST_F(FrameTest, PlainCodeMapping) {
  // Three codes have host codes of their own and the rest share 0x2000016. The code 0x905 is
  // nothing special on this path, whereas the JSON reporter gives it 0x1000016.
  const struct {
    int provider;
    int host;
  } rows[] = {{1, 0x2000026}, {512, 0x2000027}, {10, 0x2000028}, {2, 0x2000016}, {-1, 0x2000016},
              {0x905, 0x2000016}, {3000501, 0x2000016}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    context.Clear();
    // The expectations of a later row are newer, so gMock tries them before the used-up ones of
    // earlier rows.
    ProviderAnswers({row.provider});
    EXPECT_CALL(*provider, GetErrMessage(session, row.provider, std::string("GetSealInfo")))
        .WillOnce(Return("message for code"));
    EXPECT_FALSE(Run(kPlainBare, &context, Handle()));
    ASSERT_EQ(context.Records().size(), 2u);
    EXPECT_EQ(context.ErrorCode(), row.host);
    EXPECT_EQ(context.ErrorText(), "message for code");
    EXPECT_EQ(context.OESErrorCode(), row.provider);
    EXPECT_EQ(context.OESErrorMessage(), "message for code");
  }
}

TEST_F(FrameTest, ReportWithNullHandleHasEmptyMessage) {
  // Calls the reporter directly. With a null handle there is nobody to ask for a message, so the
  // text is empty, but 10 is still mapped to 0x2000028.
  EXPECT_FALSE(device->ReportOESError(&context, nullptr, session, 10, 8));
  EXPECT_EQ(context.ErrorCode(), 0x2000028);
  EXPECT_EQ(context.ErrorText(), "");
  EXPECT_EQ(context.OESErrorCode(), 10);
}

TEST_F(FrameTest, LoginRequestWithoutCallbackIsReportedAtOnce) {
  // A single answer: with no callback to perform the login, the call must not be repeated.
  ProviderAnswers({1});
  EXPECT_FALSE(Run(kPlainWithSteps, &context, Handle()));
  EXPECT_EQ(context.ErrorCode(), 0x2000026);
}

TEST_F(FrameTest, LoginRetrySucceeds) {
  InstallCallback();
  // The first answer asks for a login and the second, after it, succeeds.
  ProviderAnswers({3000501, 0});
  EXPECT_CALL(*provider, GetErrMessage(session, 3000501, std::string())).WillOnce(Return("please log in"));
  EXPECT_CALL(callback, CallbackLogin(&context, Handle(), session)).WillOnce(Return(0));
  EXPECT_TRUE(Run(kPlainWithSteps, &context, Handle()));
  // Success does not erase the record made before the login. It is an OES error, and no host error
  // accompanies it.
  ASSERT_EQ(context.Records().size(), 1u);
  EXPECT_EQ(context.Records()[0].kind, ZMContextRecord::kOESError);
  EXPECT_EQ(context.OESErrorCode(), 3000501);
  EXPECT_EQ(context.OESErrorMessage(), "please log in");
}

TEST_F(FrameTest, FailedLoginEndsTheOperation) {
  InstallCallback();
  // One answer only, so a failed login must not be followed by another provider call.
  ProviderAnswers({1});
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).WillOnce(Return(5));
  EXPECT_FALSE(Run(kPlainWithSteps, &context, Handle()));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OESPlugin_OES::_Login  CallbackLogin failed");
  EXPECT_EQ(context.OESErrorCode(), 1);
}

TEST_F(FrameTest, SecondFailureAfterLoginIsReportedOverTheFirst) {
  InstallCallback();
  // The mock callback's default lets the login succeed. The second 1 does not start another login;
  // it is reported as a failure.
  ProviderAnswers({1, 1});
  EXPECT_FALSE(Run(kPlainWithSteps, &context, Handle()));
  EXPECT_EQ(context.ErrorCode(), 0x2000026);
  ASSERT_EQ(context.Records().size(), 3u);  // OES error before the login, then the report's two
}

TEST_F(FrameTest, LoginWithoutCallbackText) {
  // No operation surrounds this call, yet the text names GetSealList: the name belongs to the
  // message and does not tell which operation was running.
  EXPECT_FALSE(device->_Login(&context, Handle(), session));
  EXPECT_EQ(context.ErrorText(), "CRF_OESPlugin::GetSealList requires login");
}

TEST_F(FrameTest, ExchangeBeforeTheCall) {
  InstallCallback();
  ::testing::InSequence order;
  // The 13 bytes are "PIN;MODE" (8), a zero and "tail" (4). The provider has to get the same 13
  // back in SetExtendParam, together with all 5 bytes of the callback's values.
  EXPECT_CALL(*provider, GetParamNameList(session, _))
      .WillOnce(DoAll(SetArgReferee<1>(std::string("PIN;MODE\0tail", 13)), Return(0)));
  EXPECT_CALL(callback, GetExtendParam(CCA_String("GetSeal"), CCA_String("PIN;MODE"), _))
      .WillOnce(DoAll(SetArgReferee<2>(CCA_String("v1\0v2", 5)), Return(0)));
  EXPECT_CALL(*provider, SetExtendParam(session, std::string("PIN;MODE\0tail", 13), std::string("v1\0v2", 5)))
      .WillOnce(Return(0));
  EXPECT_CALL(*provider, GetSeal(_, _, _)).WillOnce(Return(0));
  EXPECT_TRUE(Run(kPlainWithSteps, &context, Handle()));
  EXPECT_FALSE(context.HasError());
}

TEST_F(FrameTest, ExchangeFailuresNeverEndTheOperation) {
  // No callback: a warning, and the call goes ahead.
  ProviderAnswers({0});
  EXPECT_TRUE(Run(kPlainWithSteps, &context, Handle()));
  EXPECT_TRUE(Logged(ZMLOG_WARNING, "errcode: 33554454, errormsg: CRF_OESPlugin::SetExtendParam requires SetExtendParam"));

  InstallCallback();
  // The request fails for the next run and succeeds for the two after it, so each of the remaining
  // runs fails one step further along the exchange.
  EXPECT_CALL(*provider, GetParamNameList(_, _)).WillOnce(Return(7)).WillRepeatedly(Return(0));
  // One successful answer for each of the three runs that follow; every one of them must still
  // reach the provider.
  ProviderAnswers({0, 0, 0});
  EXPECT_TRUE(Run(kPlainWithSteps, &context, Handle()));
  EXPECT_TRUE(Logged(ZMLOG_WARNING, "errcode: 33554454, errormsg: CRF_OESPlugin::GetParamNameList Failed"));

  EXPECT_CALL(callback, GetExtendParam(_, _, _)).WillOnce(Return(3)).WillRepeatedly(Return(0));
  EXPECT_TRUE(Run(kPlainWithSteps, &context, Handle()));
  EXPECT_TRUE(Logged(ZMLOG_WARNING, "errcode: 33554454, errormsg: OESCallback::GetExtendParam Failed"));
  // Up to here the failures were logged as warnings and left the context without an error.
  EXPECT_FALSE(context.HasError());

  // This last step differs from the earlier ones: when the provider refuses the values, a host
  // error is recorded, although the operation goes on and returns true.
  EXPECT_CALL(*provider, SetExtendParam(_, _, _)).WillOnce(Return(9));
  EXPECT_TRUE(Run(kPlainWithSteps, &context, Handle()));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "CRF_OESPlugin::SetExtendParam Failed");
}

TEST_F(FrameTest, ExchangeOnlyAfter512) {
  InstallCallback();
  EXPECT_CALL(*provider, GetParamNameList(_, _)).Times(0);
  ProviderAnswers({0});
  EXPECT_TRUE(Run(kPlainAfter512, &context, Handle()));

  ::testing::Mock::VerifyAndClearExpectations(provider.get());
  // The first half's ban on GetParamNameList was checked and cleared just above. Now one request
  // is required, and a second 512 must not cause another.
  EXPECT_CALL(*provider, GetParamNameList(_, _)).Times(1);
  EXPECT_CALL(callback, GetExtendParam(CCA_String("GetSignMethod"), _, _)).Times(1);
  ProviderAnswers({512, 512});  // no third call
  EXPECT_FALSE(Run(kPlainAfter512, &context, Handle()));
  EXPECT_EQ(context.ErrorCode(), 0x2000027);
}

TEST_F(FrameTest, FailedExchangeAfter512KeepsTheResult) {
  ProviderAnswers({512});  // no callback: no second call
  // Without a callback the exchange fails and the first 512 stands as the result. The JSON
  // reporter maps it to the general 0x2000016, where the plain reporter would give 0x2000027.
  EXPECT_FALSE(Run(kJsonAfter512, &context, Handle()));
  EXPECT_TRUE(Logged(ZMLOG_WARNING, "errcode: 33554454, errormsg: CRF_OESPlugin::SetExtendParam requires SetExtendParam"));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "{\"Func\":\"Verify\",\"ErrCode\":512,\"Msg\":\"fake error 512 in Verify\"}");
}

TEST_F(FrameTest, JsonPathCodeRange) {
  // Codes from 0x900 to 0x9FF, both ends included, map to 0x1000016. The neighbours 0x8FF and
  // 0xA00 fall outside, and 1 has no host code of its own on this path.
  const struct {
    int provider;
    int host;
  } rows[] = {{0x900, 0x1000016}, {0x9FF, 0x1000016}, {0x905, 0x1000016}, {0x8FF, 0x2000016}, {0xA00, 0x2000016},
              {1, 0x2000016}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    context.Clear();
    ProviderAnswers({row.provider});
    // The quotes test the escaping: they get a backslash inside the JSON text, while the OES error
    // keeps the message as the provider gave it.
    EXPECT_CALL(*provider, GetErrMessage(session, row.provider, std::string("Verify"))).WillOnce(Return("bad \"sig\""));
    EXPECT_FALSE(Run(kJsonAfter512, &context, Handle()));
    EXPECT_EQ(context.ErrorCode(), row.host);
    EXPECT_EQ(context.ErrorText(),
              "{\"Func\":\"Verify\",\"ErrCode\":" + std::to_string(row.provider) + ",\"Msg\":\"bad \\\"sig\\\"\"}");
    EXPECT_EQ(context.OESErrorCode(), row.provider);
    EXPECT_EQ(context.OESErrorMessage(), "bad \"sig\"");
  }
}

TEST_F(FrameTest, JsonPathWithEmptyMessage) {
  ProviderAnswers({0x901});
  EXPECT_CALL(*provider, GetErrMessage(_, _, _)).WillOnce(Return(""));
  EXPECT_FALSE(Run(kJsonAfter512, &context, Handle()));
  // An empty message changes the outcome: 0x901 would otherwise map to 0x1000016 and leave an OES
  // error, but here there is one host error with the general code, no text, and nothing in the
  // error log.
  ASSERT_EQ(context.Records().size(), 1u);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "");
  EXPECT_TRUE(LinesAt(ZMLOG_ERROR).empty());
}

TEST_F(FrameTest, JsonPathLogsTheJson) {
  ProviderAnswers({0x905});
  // The percent sign has to come out unchanged, so the message must not be used as a format string
  // on its way to the log. The 2309 in the expected line is 0x905 in decimal.
  EXPECT_CALL(*provider, GetErrMessage(_, _, _)).WillOnce(Return("100% bad"));
  EXPECT_FALSE(Run(kJsonAfter512, &context, Handle()));
  EXPECT_TRUE(Logged(ZMLOG_ERROR,
                     "OESPlugin_OES::SetOESErrorJsonString fun(Verify), ErrorCode(2309), "
                     "ErrorMsg:{\"Func\":\"Verify\",\"ErrCode\":2309,\"Msg\":\"100% bad\"}"));
}

TEST_F(FrameTest, JsonReporterWithoutContextOrHandle) {
  EXPECT_FALSE(device->SetOESErrorJsonString(nullptr, Handle(), session, 0x901, "Verify"));
  // With no handle there is no message to fetch, and the outcome matches that of an empty message:
  // the general code and an empty text, even for 0x901.
  EXPECT_FALSE(device->SetOESErrorJsonString(&context, nullptr, session, 0x901, "Verify"));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "");
}

TEST_F(FrameTest, BuildErrorJsonMembersInOrder) {
  // The comparison is on the whole text, which fixes the order Func, ErrCode, Msg and has the code
  // written as a number without quotes.
  EXPECT_EQ(std::string(OESPlugin_OES::BuildErrorJson(-1, "Not find OES Plugins list", "GetOESPlugins").c_str()),
            "{\"Func\":\"GetOESPlugins\",\"ErrCode\":-1,\"Msg\":\"Not find OES Plugins list\"}");
}

TEST_F(FrameTest, ExceptionsNeverLeaveAnOperation) {
  // Memory failure is told apart from other exceptions by its text; both end as false with a host
  // error.
  EXPECT_CALL(*provider, GetSeal(_, _, _)).WillOnce([](auto, auto&, auto&) -> int { throw std::bad_alloc(); });
  EXPECT_FALSE(Run(kPlainBare, &context, Handle()));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "Out of memory");

  context.Clear();
  EXPECT_CALL(*provider, GetSeal(_, _, _)).WillOnce([](auto, auto&, auto&) -> int {
    throw std::runtime_error("provider bug");
  });
  EXPECT_FALSE(Run(kPlainBare, &context, Handle()));
  // The exception's own "provider bug" is not passed on; the host sees a fixed text.
  EXPECT_EQ(context.ErrorText(), "Unexpected failure");
}

TEST_F(FrameTest, BlockAndOutChecks) {
  Forward(*device, kPlainBare, &context, Handle(), session, false, [&](CallFrame& frame) {
    // Null data is acceptable as long as the length is 0.
    EXPECT_TRUE(frame.CheckBlock(nullptr, 0));
    EXPECT_TRUE(frame.CheckBlock("x", 1));
    EXPECT_FALSE(context.HasError());
    EXPECT_FALSE(frame.CheckBlock("x", -1));
    EXPECT_FALSE(frame.CheckBlock(nullptr, 4));
    EXPECT_FALSE(frame.CheckOut(nullptr));
    return true;
  });
  // The checks report by themselves: each of the three refusals added one record, so a caller of
  // these checks has only to return.
  ASSERT_EQ(context.Records().size(), 3u);
  EXPECT_EQ(context.ErrorCode(), 0x2000002);
  EXPECT_EQ(context.ErrorText(), "Parameter error");
}

}  // namespace
}  // namespace oestest
