// The callback, explicit login and logout, and the host's own
// extended-parameter exchange.
#include "device_fixture.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgReferee;

using LoginTest = DeviceTest;

TEST_F(LoginTest, SetOESCallbackInstallsReplacesAndRemoves) {
  NiceMock<MockCallback> other;
  InstallCallback();
  device->SetOESCallback(nullptr, &other);  // no context: unchanged
  EXPECT_EQ(device->InstalledCallback(), &callback);
  EXPECT_TRUE(Logged(ZMLOG_ERROR, "IZMApiContext is NULL"));
  device->SetOESCallback(&context, &other);
  EXPECT_EQ(device->InstalledCallback(), &other);
  device->SetOESCallback(&context, nullptr);
  EXPECT_EQ(device->InstalledCallback(), nullptr);
}

TEST_F(LoginTest, IsNeedLogoutAndSetHandlerDoNoWork) {
  EXPECT_CALL(*provider, Logout(_)).Times(0);
  EXPECT_FALSE(device->IsNeedLogout(&context, Handle()));
  EXPECT_FALSE(context.HasError());
  EXPECT_FALSE(device->IsNeedLogout(&context, nullptr));
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  EXPECT_FALSE(device->IsNeedLogout(nullptr, Handle()));
  device->SetHandler(nullptr, nullptr, nullptr);
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::SetHandler"));
}

TEST_F(LoginTest, LoginWithoutCallbackWarnsAndLogsIn) {
  const std::string first("user\0one", 8), second("pin\0two", 7);
  EXPECT_CALL(*provider, Login(session, first, second)).WillOnce(Return(0));
  EXPECT_EQ(device->Login(&context, Handle(), session, CCA_String(first), CCA_String(second)), 0);
  EXPECT_TRUE(Logged(ZMLOG_WARNING, "errcode: 33554454, errormsg: CRF_OESPlugin::SetExtendParam requires SetExtendParam"));
  EXPECT_FALSE(context.HasError());
}

TEST_F(LoginTest, LoginExchangeUnderItsNameWithTextCutNames) {
  InstallCallback();
  EXPECT_CALL(*provider, GetParamNameList(session, _))
      .WillOnce(DoAll(SetArgReferee<1>(std::string("PIN\0X", 5)), Return(0)));
  EXPECT_CALL(callback, GetExtendParam(CCA_String("Login"), CCA_String("PIN"), _)).WillOnce(Return(0));
  EXPECT_CALL(*provider, SetExtendParam(session, _, _)).WillOnce(Return(4));
  EXPECT_CALL(*provider, Login(_, _, _)).WillOnce(Return(0));
  EXPECT_EQ(device->Login(&context, Handle(), session, "u", "p"), 0);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "CRF_OESPlugin::SetExtendParam Failed");
}

TEST_F(LoginTest, ProviderCodesComeBackUnchanged) {
  const struct {
    int provider;
    int host;
  } rows[] = {{512, 0x2000027}, {1, 0x2000026}, {77, 0x2000016}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    context.Clear();
    InstallCallback();  // no login retry in these operations, even with a callback
    EXPECT_CALL(*provider, Login(_, _, _)).WillOnce(Return(row.provider));
    EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
    EXPECT_EQ(device->Login(&context, Handle(), session, "u", "p"), row.provider);
    EXPECT_EQ(context.ErrorCode(), row.host);
    EXPECT_EQ(context.OESErrorMessage(), "fake error " + std::to_string(row.provider) + " in Login");
  }
}

TEST_F(LoginTest, ExplicitOperationsReportUnderTheirEntries) {
  EXPECT_CALL(*provider, Logout(session)).WillOnce(Return(10));
  EXPECT_EQ(device->Logout(&context, Handle(), session), 10);
  EXPECT_EQ(context.ErrorCode(), 0x2000028);
  EXPECT_EQ(context.ErrorText(), "fake error 10 in Logout");

  CCA_String names("kept");
  EXPECT_CALL(*provider, GetParamNameList(session, _)).WillOnce(Return(3));
  EXPECT_EQ(device->GetParamNameList(&context, Handle(), session, names), 3);
  EXPECT_EQ(names, "kept");
  EXPECT_EQ(context.ErrorText(), "fake error 3 in GetParamNameList");

  EXPECT_CALL(*provider, GetParamNameList(session, _))
      .WillOnce(DoAll(SetArgReferee<1>(std::string("A\0B", 3)), Return(0)));
  EXPECT_EQ(device->GetParamNameList(&context, Handle(), session, names), 0);
  EXPECT_EQ(names.GetLength(), 3);

  EXPECT_CALL(*provider, SetExtendParam(session, std::string("N"), std::string("v\0w", 3))).WillOnce(Return(6));
  EXPECT_EQ(device->SetExtendParam(&context, Handle(), session, "N", CCA_String("v\0w", 3)), 6);
  EXPECT_EQ(context.ErrorText(), "fake error 6 in SetExtendParam");
}

TEST_F(LoginTest, SecretsNeverReachTheLog) {
  const std::string pin = "pin-7C1E-secret", password = "pw-93AD-secret", value = "val-51F0-secret";
  InstallCallback();
  EXPECT_CALL(callback, GetExtendParam(_, _, _))
      .WillRepeatedly(DoAll(SetArgReferee<2>(CCA_String(value.c_str())), Return(0)));
  EXPECT_CALL(*provider, SetExtendParam(_, _, value)).WillOnce(Return(5)).WillOnce(Return(0));
  EXPECT_CALL(*provider, Login(_, pin, password)).WillOnce(Return(1));
  device->Login(&context, Handle(), session, pin.c_str(), password.c_str());
  device->SetExtendParam(&context, Handle(), session, "PIN", value.c_str());
  ASSERT_FALSE(host.Logger().Lines().empty());
  for (const ZMLogLine& line : host.Logger().Lines()) {
    for (const std::string& secret : {pin, password, value}) {
      EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
  }
}

// The exchanges the operations run themselves, before the call and after a
// 512, with a failing SetExtendParam and a login retry on the way: the values
// the callback hands over appear in no log line.
TEST_F(LoginTest, ExchangedValuesNeverReachTheLog) {
  const std::string value = "PIN=val-2B6D-secret;MODE=A";
  InstallCallback();
  EXPECT_CALL(callback, GetExtendParam(_, _, _))
      .WillRepeatedly(DoAll(SetArgReferee<2>(CCA_String(value.c_str())), Return(0)));
  provider->fake().FailNext("SetExtendParam", 5);
  provider->fake().FailNext("Sign", 1);
  provider->fake().FailNext("Verify", 512);
  provider->fake().FailNext("GetSignMethod", 512);
  provider->fake().FailNext("GetSeal", 3000501);

  const CCA_String inputs[6] = {"a", "b", "c", "d", "e", "f"};
  CCA_String out;
  EXPECT_TRUE(device->Sign(&context, Handle(), session, inputs, out));
  EXPECT_TRUE(device->Verify(&context, Handle(), session, "1", "2", "3", "4", "5", "6", "7", "8", false));
  EXPECT_TRUE(device->GetSignMethod(&context, Handle(), session, out));
  EXPECT_TRUE(device->GetSeal(&context, Handle(), session, "seal-001", out));
  EXPECT_EQ(device->SignBM(&context, Handle(), session, inputs, out), 0);
  EXPECT_EQ(provider->fake().Calls("SetExtendParam"), 5);

  ASSERT_FALSE(host.Logger().Lines().empty());
  for (const ZMLogLine& line : host.Logger().Lines()) {
    EXPECT_EQ(line.text.find("val-2B6D-secret"), std::string::npos) << line.text;
  }
}

TEST_F(LoginTest, MissingContextOrHandle) {
  CCA_String names;
  EXPECT_EQ(device->Login(nullptr, Handle(), session, "u", "p"), -1);
  EXPECT_EQ(device->Logout(nullptr, Handle(), session), -1);
  EXPECT_EQ(device->GetParamNameList(&context, nullptr, session, names), -1);
  EXPECT_EQ(device->SetExtendParam(&context, nullptr, session, "", ""), -1);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
}

}  // namespace
}  // namespace oestest
