// The provider's certificate list and single certificates.
#include "device_fixture.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgReferee;

using CertificatesTest = DeviceTest;

StringPair Pair(const char* first, const char* second) { return StringPair{first, second}; }

TEST_F(CertificatesTest, GetCertListWithoutOESTypeFailsBeforeTheExchange) {
  InstallCallback();
  provider->fake().SetOESType(0);
  EXPECT_CALL(*provider, GetParamNameList(_, _)).Times(0);
  EXPECT_CALL(*provider, GetCertList(_, _)).Times(0);
  StringPairArray list;
  EXPECT_FALSE(device->GetCertList(&context, Handle(), session, list));
  ASSERT_EQ(context.Records().size(), 1u);
  EXPECT_EQ(context.Records()[0].kind, ZMContextRecord::kErrorFormat);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OES Type is OESVERSION_NULL");
  EXPECT_TRUE(list.IsEmpty());

  // GetCert does not ask for the type.
  CCA_String cert;
  EXPECT_TRUE(device->GetCert(&context, Handle(), session, "A", cert));
  EXPECT_EQ(cert, "CERT:A");
}

TEST_F(CertificatesTest, GetCertListAppendsNonEmptyEntriesAsText) {
  InstallCallback();
  EXPECT_CALL(callback, GetExtendParam(CCA_String("GetCertList"), CCA_String("PIN;MODE"), _));
  EXPECT_CALL(*provider, SetExtendParam(session, "PIN;MODE", MockCallback::kDefaultValues));
  const ProviderCertList entries = {{"a", "A"},
                                    {"", "no first"},
                                    {"no second", ""},
                                    {std::string("cut\0tail", 8), std::string("s\0t", 3)}};
  EXPECT_CALL(*provider, GetCertList(session, _)).WillOnce(DoAll(SetArgReferee<1>(entries), Return(0)));
  StringPairArray list;
  list.Add(Pair("old", "OLD"));
  ASSERT_TRUE(device->GetCertList(&context, Handle(), session, list));
  ASSERT_EQ(list.GetSize(), 3);
  EXPECT_EQ(list[0].first, "old");
  EXPECT_EQ(list[1].first, "a");
  EXPECT_EQ(list[1].second, "A");
  EXPECT_EQ(list[2].first, CCA_String("cut"));  // up to the zero byte
  EXPECT_EQ(list[2].second, CCA_String("s"));
  EXPECT_FALSE(context.HasError());
}

TEST_F(CertificatesTest, GetCertListWithOnlyEmptyEntriesChangesNothing) {
  const ProviderCertList entries = {{"", ""}, {"x", ""}};
  EXPECT_CALL(*provider, GetCertList(_, _)).WillOnce(DoAll(SetArgReferee<1>(entries), Return(0)));
  StringPairArray list;
  list.Add(Pair("old", "OLD"));
  EXPECT_TRUE(device->GetCertList(&context, Handle(), session, list));
  EXPECT_EQ(list.GetSize(), 1);
}

TEST_F(CertificatesTest, GetCertListLoginRetry) {
  InstallCallback();
  EXPECT_CALL(callback, CallbackLogin(&context, Handle(), session)).Times(2);
  // First round: asks for a login twice, the host array stays as it was.
  EXPECT_CALL(*provider, GetCertList(session, _)).Times(2).WillRepeatedly(Return(1));
  StringPairArray list;
  EXPECT_FALSE(device->GetCertList(&context, Handle(), session, list));
  EXPECT_EQ(context.ErrorCode(), 0x2000026);
  EXPECT_EQ(context.ErrorText(), "fake error 1 in GetCertList");
  EXPECT_TRUE(list.IsEmpty());

  // Second round: entries a failed first answer left behind are not handed on.
  context.Clear();
  EXPECT_CALL(*provider, GetCertList(session, _))
      .WillOnce(DoAll(SetArgReferee<1>(ProviderCertList{{"stale", "S"}}), Return(3000501)))
      .WillOnce(DoAll(SetArgReferee<1>(ProviderCertList{{"fresh", "F"}}), Return(0)));
  EXPECT_TRUE(device->GetCertList(&context, Handle(), session, list));
  ASSERT_EQ(list.GetSize(), 1);
  EXPECT_EQ(list[0].first, "fresh");
  EXPECT_EQ(context.OESErrorCode(), 3000501);
  EXPECT_EQ(context.OESErrorMessage(), "fake error 3000501 in ");
  EXPECT_EQ(context.ErrorCode(), 0);
}

TEST_F(CertificatesTest, GetCertListLoginFailureEndsTheCall) {
  InstallCallback();
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).WillOnce(Return(5));
  EXPECT_CALL(*provider, GetCertList(_, _)).WillOnce(Return(1));
  StringPairArray list;
  EXPECT_FALSE(device->GetCertList(&context, Handle(), session, list));
  EXPECT_EQ(context.ErrorText(), "OESPlugin_OES::_Login  CallbackLogin failed");
}

TEST_F(CertificatesTest, GetCertKeepsEveryByte) {
  const std::string request("req\0uest", 8), cert("DER\0\x01\x02", 6);
  EXPECT_CALL(*provider, GetCert(session, request, _)).WillOnce(DoAll(SetArgReferee<2>(cert), Return(0)));
  CCA_String out;
  ASSERT_TRUE(device->GetCert(&context, Handle(), session, CCA_String(request), out));
  EXPECT_EQ(out.Bytes(), cert);
}

TEST_F(CertificatesTest, GetCertFailureRunsNoExchangeNorLogin) {
  InstallCallback();
  EXPECT_CALL(*provider, GetParamNameList(_, _)).Times(0);
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
  const struct {
    int provider;
    int host;
  } rows[] = {{512, 0x2000027}, {1, 0x2000026}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    EXPECT_CALL(*provider, GetCert(_, _, _)).WillOnce(Return(row.provider));
    CCA_String out("kept");
    EXPECT_FALSE(device->GetCert(&context, Handle(), session, "A", out));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(context.ErrorCode(), row.host);
    EXPECT_EQ(context.ErrorText(), "fake error " + std::to_string(row.provider) + " in GetCert");
  }
}

TEST_F(CertificatesTest, MissingContextOrHandleCallsNoProvider) {
  EXPECT_CALL(*provider, GetOESType()).Times(0);
  EXPECT_CALL(*provider, GetCertList(_, _)).Times(0);
  EXPECT_CALL(*provider, GetCert(_, _, _)).Times(0);
  StringPairArray list;
  CCA_String cert;
  EXPECT_FALSE(device->GetCertList(nullptr, Handle(), session, list));
  EXPECT_FALSE(device->GetCert(nullptr, Handle(), session, "A", cert));
  EXPECT_FALSE(context.HasError());
  EXPECT_FALSE(device->GetCertList(&context, nullptr, session, list));
  EXPECT_FALSE(device->GetCert(&context, nullptr, session, "A", cert));
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::GetCertList"));
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::GetCert"));
}

}  // namespace
}  // namespace oestest
