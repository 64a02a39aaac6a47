/*
 * Points the default action of the provider operations mocked here at the FakeProvider inside the
 * same object, then compiles the NiceMock form of the class. These are ON_CALL defaults, so they
 * expect nothing: a later ON_CALL or an EXPECT_CALL with its own action takes over, and an
 * EXPECT_CALL without one still reaches the fake.
 */
#include "support/mock_provider.h"

MockProvider::MockProvider(const std::string& name) : fake_(name) {
// Naming the method without arguments works only while it has no overloads. An operation missing
// from this list would quietly fall back to GoogleMock's own 0, false or empty string, with its
// outputs untouched and the fake counting nothing.
#define OES_DELEGATE(method) ON_CALL(*this, method).WillByDefault(::testing::Invoke(&fake_, &FakeProvider::method))
  OES_DELEGATE(GetName);
  OES_DELEGATE(GetVersion);
  OES_DELEGATE(GetCompany);
  OES_DELEGATE(GetDllPath);
  OES_DELEGATE(GetExtend);
  OES_DELEGATE(GetOESType);
  OES_DELEGATE(IsSaveSealData);
  OES_DELEGATE(CheckFuncExist);
  OES_DELEGATE(OES_Init);
  OES_DELEGATE(OpenSession);
  OES_DELEGATE(CloseSession);
  OES_DELEGATE(GetErrMessage);
  OES_DELEGATE(Login);
  OES_DELEGATE(Logout);
  OES_DELEGATE(GetParamNameList);
  OES_DELEGATE(SetExtendParam);
  OES_DELEGATE(GetSealList);
  OES_DELEGATE(GetUserSealList);
  OES_DELEGATE(GetSeal);
  OES_DELEGATE(GetSealInfoByValue);
  OES_DELEGATE(GetSealInfoBySealData);
  OES_DELEGATE(GetSealInfoByID);
  OES_DELEGATE(GetSealImageByID);
  OES_DELEGATE(GetSealImageFromSealData);
  OES_DELEGATE(GetSealImageFromSignValue);
  OES_DELEGATE(GetESLSealImage);
  OES_DELEGATE(GetImageListByID);
  OES_DELEGATE(Sign);
  OES_DELEGATE(Verify);
  OES_DELEGATE(VerifySignatureInFile);
  OES_DELEGATE(GetSignDateTime);
  OES_DELEGATE(GetSignMethod);
  OES_DELEGATE(GetDigestMethod);
  OES_DELEGATE(Digest);
  OES_DELEGATE(Degist_Init);
  OES_DELEGATE(Degist_Update);
  OES_DELEGATE(Degist_Final);
  OES_DELEGATE(GetSignInfo);
  OES_DELEGATE(GetRawSignInfo);
  OES_DELEGATE(RawSign);
  OES_DELEGATE(GetPKCS1Info);
  OES_DELEGATE(VerifyPKCS1);
  OES_DELEGATE(GetSignedValueType);
  OES_DELEGATE(SignBM);
  OES_DELEGATE(VerifyBM);
  OES_DELEGATE(SetSignState);
  OES_DELEGATE(GetCertList);
  OES_DELEGATE(GetCert);
  OES_DELEGATE(GetTimeStamp);
  OES_DELEGATE(GetTimeStampInfo);
  OES_DELEGATE(VerifyTimeStamp);
  OES_DELEGATE(VerifyCertChains);
  OES_DELEGATE(VerifyCertCRL);
  OES_DELEGATE(ImportTrustCert);
  OES_DELEGATE(DeleteTrustCert);
  OES_DELEGATE(QueryTrustCert);
  OES_DELEGATE(GetTrustCertChains);
  OES_DELEGATE(GetTrustCertFromStore);
  OES_DELEGATE(UpdateTrustCertChains);
  OES_DELEGATE(OES_SetOesEnv);
  OES_DELEGATE(OES_CancelSeal);
  OES_DELEGATE(OES_ProtectSign);
  OES_DELEGATE(PrintCheck);
  OES_DELEGATE(RegisterDoc);
#undef OES_DELEGATE
}

MockProvider::~MockProvider() = default;

// Pairs with the extern template declaration in the header, which stops test files from
// instantiating these members themselves; without this line they could fail to link.
template class ::testing::NiceMock<MockProvider>;
