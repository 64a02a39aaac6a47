// Timestamps: obtaining one, taking one apart, verifying one.
#include <memory>

#include "device_fixture.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::SetArgReferee;

using TimestampsTest = DeviceTest;

ProviderInfoRecord Record() {
  ProviderInfoRecord record;
  for (int n = 1; n <= 6; ++n) record.Field(n) = "ts" + std::to_string(n);
  record.Field(2) = std::string("t\0s2", 4);
  return record;
}

TEST_F(TimestampsTest, GetTimeStampExchangesFirstAndKeepsEveryByte) {
  InstallCallback();
  const std::string input("da\0ta", 5), stamp("TS\0\x7f", 4);
  {
    InSequence order;
    EXPECT_CALL(callback, GetExtendParam(CCA_String("GetTimeStamp"), _, _));
    EXPECT_CALL(*provider, SetExtendParam(session, _, _));
    EXPECT_CALL(*provider, GetTimeStamp(session, input, _)).WillOnce(DoAll(SetArgReferee<2>(stamp), Return(0)));
  }
  CCA_String out;
  ASSERT_TRUE(device->GetTimeStamp(&context, Handle(), session, CCA_String(input), out));
  EXPECT_EQ(out.Bytes(), stamp);
  EXPECT_FALSE(context.HasError());
}

TEST_F(TimestampsTest, GetTimeStampLoginRetryGivesTheSecondAnswer) {
  InstallCallback();
  EXPECT_CALL(callback, CallbackLogin(&context, Handle(), session)).WillOnce(Return(0));
  EXPECT_CALL(*provider, GetTimeStamp(session, "in", _))
      .WillOnce(DoAll(SetArgReferee<2>(std::string("first")), Return(3000501)))
      .WillOnce(DoAll(SetArgReferee<2>(std::string("second")), Return(0)));
  CCA_String out;
  ASSERT_TRUE(device->GetTimeStamp(&context, Handle(), session, "in", out));
  EXPECT_EQ(out, "second");
  EXPECT_EQ(context.OESErrorCode(), 3000501);
}

TEST_F(TimestampsTest, GetTimeStampFailures) {
  // No callback: no login, the code is reported.
  EXPECT_CALL(*provider, GetTimeStamp(_, _, _)).WillOnce(Return(1));
  CCA_String out("kept");
  EXPECT_FALSE(device->GetTimeStamp(&context, Handle(), session, "in", out));
  EXPECT_EQ(context.ErrorCode(), 0x2000026);
  EXPECT_EQ(context.ErrorText(), "fake error 1 in GetTimeStamp");
  EXPECT_EQ(out, "kept");

  // A failed login ends the call after one provider answer.
  InstallCallback();
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).WillOnce(Return(5));
  EXPECT_CALL(*provider, GetTimeStamp(_, _, _)).WillOnce(Return(1));
  EXPECT_FALSE(device->GetTimeStamp(&context, Handle(), session, "in", out));
  EXPECT_EQ(context.ErrorText(), "OESPlugin_OES::_Login  CallbackLogin failed");
  EXPECT_EQ(out, "kept");
}

TEST_F(TimestampsTest, InfoArrayFormCopiesFieldsOneToFiveWhole) {
  EXPECT_CALL(*provider, GetTimeStampInfo(session, std::string("st\0amp", 6), _))
      .WillOnce(DoAll(SetArgReferee<2>(Record()), Return(0)));
  // Exactly five strings: a write past them is caught by the address checker.
  std::unique_ptr<CCA_String[]> info(new CCA_String[5]);
  ASSERT_TRUE(device->GetTimeStampInfo(&context, Handle(), session, CCA_String("st\0amp", 6), info.get()));
  EXPECT_EQ(info[0], "ts1");
  EXPECT_EQ(info[1].Bytes(), std::string("t\0s2", 4));
  EXPECT_EQ(info[2], "ts3");
  EXPECT_EQ(info[3], "ts4");
  EXPECT_EQ(info[4], "ts5");
}

TEST_F(TimestampsTest, InfoArrayFormRefusesANullArray) {
  EXPECT_CALL(*provider, GetTimeStampInfo(_, _, _)).Times(0);
  EXPECT_FALSE(device->GetTimeStampInfo(&context, Handle(), session, "stamp", nullptr));
  EXPECT_EQ(context.ErrorCode(), 0x2000002);
  EXPECT_EQ(context.ErrorText(), "Parameter error");
}

TEST_F(TimestampsTest, InfoSeparateFormGivesFieldsThreeOneTwoAsText) {
  EXPECT_CALL(*provider, GetTimeStampInfo(session, "stamp", _)).WillOnce(DoAll(SetArgReferee<2>(Record()), Return(0)));
  CCA_String first, second, third;
  ASSERT_TRUE(device->GetTimeStampInfo(&context, Handle(), session, "stamp", first, second, third));
  EXPECT_EQ(first, "ts3");
  EXPECT_EQ(second, "ts1");
  EXPECT_EQ(third, CCA_String("t"));  // up to the zero byte
}

TEST_F(TimestampsTest, InfoFailureLeavesOutputsAndRunsNoOptionalStep) {
  InstallCallback();
  EXPECT_CALL(*provider, GetParamNameList(_, _)).Times(0);
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
  EXPECT_CALL(*provider, GetTimeStampInfo(_, _, _)).WillOnce(Return(10)).WillOnce(Return(1));
  CCA_String info[5] = {"k1", "k2", "k3", "k4", "k5"};
  EXPECT_FALSE(device->GetTimeStampInfo(&context, Handle(), session, "stamp", info));
  EXPECT_EQ(context.ErrorCode(), 0x2000028);
  EXPECT_EQ(context.ErrorText(), "fake error 10 in GetTimeStampInfo");
  EXPECT_EQ(info[0], "k1");
  CCA_String first("a"), second("b"), third("c");
  EXPECT_FALSE(device->GetTimeStampInfo(&context, Handle(), session, "stamp", first, second, third));
  EXPECT_EQ(context.ErrorCode(), 0x2000026);
  EXPECT_EQ(first, "a");
  EXPECT_EQ(third, "c");
}

TEST_F(TimestampsTest, VerifyTimeStampSucceedsWithoutExchange) {
  InstallCallback();
  EXPECT_CALL(*provider, GetParamNameList(_, _)).Times(0);
  EXPECT_CALL(*provider, VerifyTimeStamp(session, std::string("a\0b", 3), "second", 7)).WillOnce(Return(0));
  EXPECT_TRUE(device->VerifyTimeStamp(&context, Handle(), session, CCA_String("a\0b", 3), "second", 7));
  EXPECT_FALSE(context.HasError());
}

TEST_F(TimestampsTest, VerifyTimeStampExchangesOnlyAfter512) {
  InstallCallback();
  {
    InSequence order;
    EXPECT_CALL(*provider, VerifyTimeStamp(session, "a", "b", 1)).WillOnce(Return(512));
    EXPECT_CALL(callback, GetExtendParam(CCA_String("VerifyTimeStamp"), _, _));
    EXPECT_CALL(*provider, SetExtendParam(session, _, _));
    EXPECT_CALL(*provider, VerifyTimeStamp(session, "a", "b", 1)).WillOnce(Return(0));
  }
  EXPECT_TRUE(device->VerifyTimeStamp(&context, Handle(), session, "a", "b", 1));
}

TEST_F(TimestampsTest, VerifyTimeStamp512WithoutCallbackEndsInJson) {
  EXPECT_CALL(*provider, VerifyTimeStamp(_, _, _, _)).WillOnce(Return(512));
  EXPECT_FALSE(device->VerifyTimeStamp(&context, Handle(), session, "a", "b", 1));
  EXPECT_TRUE(
      Logged(ZMLOG_WARNING, "errcode: 33554454, errormsg: CRF_OESPlugin::SetExtendParam requires SetExtendParam"));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(),
            "{\"Func\":\"VerifyTimeStamp\",\"ErrCode\":512,\"Msg\":\"fake error 512 in VerifyTimeStamp\"}");
  EXPECT_EQ(context.OESErrorMessage(), "fake error 512 in VerifyTimeStamp");
}

TEST_F(TimestampsTest, VerifyTimeStampFailedExchangeStopsAt512) {
  InstallCallback();
  EXPECT_CALL(*provider, SetExtendParam(_, _, _)).WillOnce(Return(3));
  EXPECT_CALL(*provider, VerifyTimeStamp(_, _, _, _)).WillOnce(Return(512));
  EXPECT_FALSE(device->VerifyTimeStamp(&context, Handle(), session, "a", "b", 1));
  // The exchange's error comes first and the JSON report replaces it.
  const auto records = context.Records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].text, "CRF_OESPlugin::SetExtendParam Failed");
  EXPECT_EQ(context.ErrorText(),
            "{\"Func\":\"VerifyTimeStamp\",\"ErrCode\":512,\"Msg\":\"fake error 512 in VerifyTimeStamp\"}");
}

TEST_F(TimestampsTest, VerifyTimeStampJsonCodes) {
  const struct {
    int provider;
    int host;
  } rows[] = {{0x905, 0x1000016}, {0x8FF, 0x2000016}, {1, 0x2000016}};
  InstallCallback();
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);  // no login retry here
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    EXPECT_CALL(*provider, VerifyTimeStamp(_, _, _, _)).WillOnce(Return(row.provider));
    EXPECT_FALSE(device->VerifyTimeStamp(&context, Handle(), session, "a", "b", 0));
    EXPECT_EQ(context.ErrorCode(), row.host);
    EXPECT_EQ(context.OESErrorCode(), row.provider);
  }
}

TEST_F(TimestampsTest, MissingContextOrHandleCallsNoProvider) {
  EXPECT_CALL(*provider, GetTimeStamp(_, _, _)).Times(0);
  EXPECT_CALL(*provider, GetTimeStampInfo(_, _, _)).Times(0);
  EXPECT_CALL(*provider, VerifyTimeStamp(_, _, _, _)).Times(0);
  CCA_String out, info[5];
  EXPECT_FALSE(device->GetTimeStamp(nullptr, Handle(), session, "in", out));
  EXPECT_FALSE(device->GetTimeStampInfo(nullptr, Handle(), session, "in", info));
  EXPECT_FALSE(device->GetTimeStampInfo(&context, nullptr, session, "in", out, out, out));
  EXPECT_FALSE(device->VerifyTimeStamp(&context, nullptr, session, "a", "b", 0));
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  for (const char* line : {"OESPlugin_OES::GetTimeStamp", "OESPlugin_OES::GetTimeStampInfo",
                           "OESPlugin_OES::VerifyTimeStamp"}) {
    EXPECT_TRUE(Logged(ZMLOG_DEBUG, line)) << line;
  }
}

}  // namespace
}  // namespace oestest
