// MockProvider: a GoogleMock provider whose every operation, unless a test
// says otherwise, is answered by an owned FakeProvider. A test overrides only
// the call it cares about:
//
//   auto provider = std::make_shared<testing::NiceMock<MockProvider>>();
//   EXPECT_CALL(*provider, Sign).WillOnce(testing::Return(3000501));
//
// and reaches the fake's accounting and faults through fake().
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "signwrapper/rf_oesplugin.h"
#include "support/fake_provider.h"

// A call takes one of two paths: an action given by the test, or the default that forwards to
// fake_. On the first path the fake never sees the call: after Sign is overridden with
// Return(3000501), signedValue is unchanged and fake().Calls("Sign") is still 0. Use
// fake().FailNext("Sign", 3000501) instead when the failure must also be counted. A new interface
// operation needs both a MOCK_METHOD here and a delegate line in the constructor.
class MockProvider : public CRF_OESPlugin {
 public:
  // Out of line, with the destructor, so that the mock's methods and vtable
  // are compiled once (mock_provider.cpp) rather than in every test file.
  explicit MockProvider(const std::string& name = "MockOES");
  // Destruction is when GoogleMock verifies the expectations still pending, so a shared_ptr kept
  // past the end of a test delays or loses that check.
  ~MockProvider() override;

  // The reference is valid only as long as the mock. An operation called directly on it changes
  // the fake's counters but passes by the mock's expectations.
  FakeProvider& fake() { return fake_; }

  // Identity.
  MOCK_METHOD(std::string, GetName, (), (override));
  MOCK_METHOD(std::string, GetVersion, (), (override));
  MOCK_METHOD(std::string, GetCompany, (), (override));
  MOCK_METHOD(std::string, GetDllPath, (), (override));
  MOCK_METHOD(std::string, GetExtend, (), (override));
  // The result is a value, not a status, so a fault queued for this name comes out as the type
  // itself: FailNext("GetOESType", 5) makes the next call answer 5.
  MOCK_METHOD(int, GetOESType, (), (override));
  MOCK_METHOD(bool, IsSaveSealData, (), (override));
  MOCK_METHOD(bool, CheckFuncExist, (int), (override));
  // A plain pointer argument is matched by address; use StrEq to compare the JSON text.
  MOCK_METHOD(int, OES_Init, (const char*), (override));

  // Sessions, messages, login and extended parameters.
  MOCK_METHOD(int, OpenSession, (OESSESSION_HANDLE&), (override));
  // Overriding this with a bare Return leaves the session open in the fake: after one open and one
  // such close, OpenCount() is 1, CloseCount() 0 and OpenSessions() 1. Tests that check for leaked
  // sessions should let the call through or close the session on fake() as well.
  MOCK_METHOD(int, CloseSession, (OESSESSION_HANDLE), (override));
  MOCK_METHOD(std::string, GetErrMessage, (OESSESSION_HANDLE, int, const std::string&), (override));
  MOCK_METHOD(int, Login, (OESSESSION_HANDLE, const std::string&, const std::string&), (override));
  MOCK_METHOD(int, Logout, (OESSESSION_HANDLE), (override));
  MOCK_METHOD(int, GetParamNameList, (OESSESSION_HANDLE, std::string&), (override));
  MOCK_METHOD(int, SetExtendParam, (OESSESSION_HANDLE, const std::string&, const std::string&), (override));

  // Seals.
  MOCK_METHOD(int, GetSealList, (OESSESSION_HANDLE, std::vector<std::string>&), (override));
  MOCK_METHOD(int, GetUserSealList, (OESSESSION_HANDLE, const std::string&, std::vector<std::string>&), (override));
  // The fake's seal data holds a zero byte, so an override that fills the output from a plain C
  // literal would stop at "SEAL". FakeProvider::SealData gives the whole string.
  MOCK_METHOD(int, GetSeal, (OESSESSION_HANDLE, const std::string&, std::string&), (override));
  MOCK_METHOD(int, GetSealInfoByValue, (OESSESSION_HANDLE, const std::string&, ProviderSealInfoRecord&), (override));
  MOCK_METHOD(int, GetSealInfoBySealData,
              (OESSESSION_HANDLE, const std::string&, ProviderSealInfoRecord&), (override));
  MOCK_METHOD(int, GetSealInfoByID, (OESSESSION_HANDLE, const std::string&, ProviderSealInfoRecord&), (override));

  // Seal images.
  MOCK_METHOD(int, GetSealImageByID,
              (OESSESSION_HANDLE, const std::string&, int, ProviderSealImageRecord&), (override));
  // Actions such as SetArgReferee count arguments from 0 with the session first: the outputs are 3
  // and 4 for the strings, 5 for width and 6 for height.
  MOCK_METHOD(int, GetSealImageFromSealData,
              (OESSESSION_HANDLE, const std::string&, int, std::string&, std::string&, int&, int&), (override));
  MOCK_METHOD(int, GetSealImageFromSignValue,
              (OESSESSION_HANDLE, const std::string&, int, std::string&, std::string&, int&, int&), (override));
  // With no session argument the outputs move down to 2 to 5, and the call cannot count as a use
  // after close.
  MOCK_METHOD(int, GetESLSealImage,
              (const std::string&, const std::string&, std::string&, std::string&, int&, int&), (override));
  MOCK_METHOD(int, GetImageListByID,
              (OESSESSION_HANDLE, const std::string&, std::vector<ProviderImageListEntry>&), (override));

  // Signing and verification.
  MOCK_METHOD(int, Sign, (OESSESSION_HANDLE, ProviderSignRecord&, std::string&), (override));
  // The default is 0 whatever the request holds, so a test of a failed verification has to
  // override this or queue a fault.
  MOCK_METHOD(int, Verify, (OESSESSION_HANDLE, ProviderVerifyRecord&), (override));
  MOCK_METHOD(int, VerifySignatureInFile, (OESSESSION_HANDLE, const std::string&, int), (override));
  MOCK_METHOD(int, GetSignDateTime, (OESSESSION_HANDLE, std::string&), (override));
  MOCK_METHOD(int, GetSignMethod, (OESSESSION_HANDLE, std::string&), (override));
  MOCK_METHOD(int, GetDigestMethod, (OESSESSION_HANDLE, std::string&), (override));
  MOCK_METHOD(int, Digest, (OESSESSION_HANDLE, const std::string&, const std::string&, std::string&), (override));
  // The spelling must match CRF_OESPlugin for override to compile, and the fake's fault names
  // follow it too: FailNext("Digest_Init", 1) throws std::invalid_argument.
  MOCK_METHOD(int, Degist_Init, (OESSESSION_HANDLE, int, const std::string&), (override));
  MOCK_METHOD(int, Degist_Update, (OESSESSION_HANDLE, int, const std::string&), (override));
  MOCK_METHOD(int, Degist_Final, (OESSESSION_HANDLE, int, std::string&), (override));
  MOCK_METHOD(int, GetSignInfo, (OESSESSION_HANDLE, const std::string&, ProviderSignInfoRecord&), (override));
  MOCK_METHOD(int, GetRawSignInfo, (OESSESSION_HANDLE, const std::string&, ProviderRawSignInfoRecord&), (override));
  MOCK_METHOD(int, RawSign, (OESSESSION_HANDLE, ProviderSignRecord&, std::string&), (override));
  // The pointers carry no type, so an action that writes through them must cast them first.
  MOCK_METHOD(int, GetPKCS1Info, (OESSESSION_HANDLE, void*, void*, void*), (override));
  MOCK_METHOD(int, VerifyPKCS1, (OESSESSION_HANDLE, ProviderVerifyRecord&), (override));
  MOCK_METHOD(int, GetSignedValueType, (const std::string&), (override));
  MOCK_METHOD(int, SignBM, (OESSESSION_HANDLE, ProviderSignRecord&, std::string&), (override));
  MOCK_METHOD(int, VerifyBM, (OESSESSION_HANDLE, ProviderVerifyRecord&), (override));
  MOCK_METHOD(int, SetSignState, (OESSESSION_HANDLE, const std::string&), (override));

  // Certificates and timestamps.
  MOCK_METHOD(int, GetCertList, (OESSESSION_HANDLE, ProviderCertList&), (override));
  MOCK_METHOD(int, GetCert, (OESSESSION_HANDLE, const std::string&, std::string&), (override));
  MOCK_METHOD(int, GetTimeStamp, (OESSESSION_HANDLE, const std::string&, std::string&), (override));
  MOCK_METHOD(int, GetTimeStampInfo, (OESSESSION_HANDLE, const std::string&, ProviderInfoRecord&), (override));
  MOCK_METHOD(int, VerifyTimeStamp, (OESSESSION_HANDLE, const std::string&, const std::string&, int), (override));
  MOCK_METHOD(int, VerifyCertChains,
              (OESSESSION_HANDLE, const std::string&, const std::string&, const std::string&, int, std::string&,
               int&),
              (override));
  // The trailing int comes after the outputs: the result is argument 3, the dates are 4 and 5, and
  // the int is 6.
  MOCK_METHOD(int, VerifyCertCRL,
              (OESSESSION_HANDLE, const std::string&, const std::string&, std::string&, std::string&, std::string&,
               int),
              (override));

  // Trust store.
  MOCK_METHOD(int, ImportTrustCert, (OESSESSION_HANDLE, const std::vector<std::string>&, int), (override));
  MOCK_METHOD(int, DeleteTrustCert, (OESSESSION_HANDLE, const std::vector<std::string>&), (override));
  // A fault queued in the fake shows only as false here; its code does not reach the caller.
  MOCK_METHOD(bool, QueryTrustCert, (OESSESSION_HANDLE, const std::string&), (override));
  MOCK_METHOD(int, GetTrustCertChains, (OESSESSION_HANDLE, ProviderTrustChainList&), (override));
  MOCK_METHOD(bool, GetTrustCertFromStore, (OESSESSION_HANDLE, std::vector<std::string>&), (override));
  MOCK_METHOD(int, UpdateTrustCertChains, (OESSESSION_HANDLE, int, int), (override));

  // Documents.
  MOCK_METHOD(int, OES_SetOesEnv, (const std::string&), (override));
  MOCK_METHOD(int, OES_CancelSeal, (OESSESSION_HANDLE, const std::string&), (override));
  MOCK_METHOD(int, OES_ProtectSign,
              (OESSESSION_HANDLE, const std::string&, const std::string&, int, const std::string&), (override));
  MOCK_METHOD(int, PrintCheck, (OESSESSION_HANDLE, const std::string&, int&), (override));
  // The five texts share one type, so swapped arguments still compile; only matchers on positions
  // 1 to 5 reveal a wrong order.
  MOCK_METHOD(int, RegisterDoc,
              (OESSESSION_HANDLE, const std::string&, const std::string&, const std::string&, const std::string&,
               const std::string&),
              (override));

 private:
  // Held by value because the default actions keep its address; its deleted copy operations also
  // keep the mock from being copied, which would leave those actions pointing at another object.
  // It is built before the constructor body binds to it and, as the last member, destroyed first,
  // so no call may still be running when the mock goes away.
  FakeProvider fake_;
};

// NiceMock<MockProvider> is what the tests use: instantiated once, in
// mock_provider.cpp.
extern template class ::testing::NiceMock<MockProvider>;
