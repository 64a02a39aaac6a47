// CRF_OESPlugin: one signature provider (an OES component) as the sign
// wrapper presents it.
//
// General rules: the session comes first; an int result of 0 means success
// and anything else is the provider's error code; out arguments are valid
// only on success; strings carry arbitrary bytes. Results 1 and 3000501 ask
// for a login. A provider is called from several threads at once, each call
// with its own session; only OpenSession and CloseSession are serialised by
// the caller.
#pragma once

#include <string>
#include <vector>

#include "host/zmapi_types.h"
#include "signwrapper/rf_records.h"

// OES_Init's answer for a failed initialisation; VerifyCertChains' answer
// when the provider offers no chain check; and what the component adapters
// answer for every operation their component has no function for.
constexpr int RF_OES_UNSUPPORTED = 0xEEEEEEE;

// Codes the component adapters answer by themselves, without asking the
// component; their GetErrMessage gives the adapter's own text for each.
// The component broke the two-call length protocol: a length above the
// capacity or below 0, or a second call that answered otherwise than the
// first.
constexpr int RF_OES_LENGTH_PROTOCOL = 0xEEEEEE1;
// The component asked for more output room than an adapter hands out.
constexpr int RF_OES_OUTPUT_TOO_LARGE = 0xEEEEEE2;
// A session the adapter did not hand out, or one already closed.
constexpr int RF_OES_UNKNOWN_SESSION = 0xEEEEEE3;
// An input the C interface cannot carry (longer than an int counts, or
// extended-parameter values that do not match their names).
constexpr int RF_OES_INVALID_ARGUMENT = 0xEEEEEE4;
// Degist_Update or Degist_Final for a digest that Degist_Init did not start.
constexpr int RF_OES_NO_DIGEST = 0xEEEEEE5;
// The adapter itself failed (out of memory).
constexpr int RF_OES_ADAPTER_FAILURE = 0xEEEEEE6;

namespace rf {

// The device's function-name table entries, as CheckFuncExist receives them.
enum FunctionEntry {
  kFnGetOESPlugins = 1,
  kFnGetOESPlugin = 2,
  kFnOpenOESSession = 3,
  kFnGetOESSession = 4,
  kFnCloseOESSession = 5,
  kFnGetSealList = 6,
  kFnGetUserSealList = 7,
  kFnGetSeal = 8,
  kFnGetSealImage = 9,
  kFnGetSealInfo = 10,
  kFnSign = 11,
  kFnVerify = 12,
  kFnVerifySignatureInFile = 13,
  kFnGetSignDateTime = 14,
  kFnGetSignMethod = 15,
  kFnGetDigestMethod = 16,
  kFnDigest = 17,
  kFnPrintCheck = 18,
  kFnRegisterDoc = 19,
  kFnSetOesEnv = 20,
  kFnCancelSeal = 21,
  kFnProtectSign = 22,
  kFnIsExistOES = 23,
  kFnGetSignInfo = 24,
  kFnGetProtocolVersion = 25,
  kFnGetCertList = 26,
  kFnGetCert = 27,
  kFnGetRawSignInfo = 28,
  kFnRawSign = 29,
  kFnGetTimeStamp = 30,
  kFnGetTimeStampInfo = 31,
  kFnVerifyTimeStamp = 32,
  kFnGetESLSealImage = 33,
  kFnIsNeedLogout = 34,
  kFnGetOESType = 35,
  kFnSetHandler = 36,
  kFnGetVersion = 37,
  kFnGetName = 38,
  kFnGetCompany = 39,
  kFnGetDescription = 40,
  kFnGetWebsite = 41,
  kFnGetDllPath = 42,
  kFnGetExtend = 43,
  kFnGetSealImageFromSealData = 44,
  kFnGetSealImage2 = 45,
  kFnGetSignedValueType = 46,
  kFnAddDrawImageInfo = 47,
  kFnClearDrawImageInfo = 48,
  kFnSetOESCallback = 49,
  kFnCheckFuncExistEx = 50,
  kFnLogin = 51,
  kFnLogout = 52,
  kFnGetParamNameList = 53,
  kFnSetExtendParam = 54,
  kFnSignBM = 55,
  kFnVerifyBM = 56,
  kFnSetSessionManagerConf = 57,
  kFnGetSealImageFromSignValue = 58,
  kFnGetSignImage = 59,
  kFnVerifyCertChains = 60,
  kFnVerifyCertCRL = 61,
  kFnGetImageListByID = 62,
  kFnIsSaveSealData = 64,
  kFnVerifyPKCS1 = 65,
  kFnImportTrustCert = 66,
  kFnDeleteTrustCert = 67,
  kFnQueryTrustCert = 68,
  kFnGetTrustCertChains = 69,
  kFnGetTrustCertFromStore = 70,
  kFnUpdateTrustCertChains = 71,
  kFnGetPKCS1Info = 72,
};

}  // namespace rf

class CRF_OESPlugin {
 public:
  virtual ~CRF_OESPlugin() = default;

  // Identity.
  virtual std::string GetName() = 0;  // stable per provider
  virtual std::string GetVersion() = 0;
  virtual std::string GetCompany() = 0;
  virtual std::string GetDllPath() = 0;
  virtual std::string GetExtend() = 0;
  virtual int GetOESType() = 0;  // 0: no usable OES type
  virtual bool IsSaveSealData() = 0;
  virtual bool CheckFuncExist(int function) = 0;
  virtual int OES_Init(const char* initJson) = 0;

  // Sessions, messages, login and extended parameters.
  virtual int OpenSession(OESSESSION_HANDLE& session) = 0;  // writes 0 when none was opened
  virtual int CloseSession(OESSESSION_HANDLE session) = 0;
  // Empty when there is no message.
  virtual std::string GetErrMessage(OESSESSION_HANDLE session, int code, const std::string& function) = 0;
  virtual int Login(OESSESSION_HANDLE session, const std::string& first, const std::string& second) = 0;
  virtual int Logout(OESSESSION_HANDLE session) = 0;
  virtual int GetParamNameList(OESSESSION_HANDLE session, std::string& names) = 0;
  virtual int SetExtendParam(OESSESSION_HANDLE session, const std::string& names, const std::string& values) = 0;

  // Seals.
  virtual int GetSealList(OESSESSION_HANDLE session, std::vector<std::string>& list) = 0;
  virtual int GetUserSealList(OESSESSION_HANDLE session, const std::string& user,
                              std::vector<std::string>& list) = 0;
  virtual int GetSeal(OESSESSION_HANDLE session, const std::string& sealId, std::string& sealData) = 0;
  virtual int GetSealInfoByValue(OESSESSION_HANDLE session, const std::string& selector,
                                 ProviderSealInfoRecord& info) = 0;
  virtual int GetSealInfoBySealData(OESSESSION_HANDLE session, const std::string& sealData,
                                    ProviderSealInfoRecord& info) = 0;
  virtual int GetSealInfoByID(OESSESSION_HANDLE session, const std::string& sealId,
                              ProviderSealInfoRecord& info) = 0;

  // Seal images.
  virtual int GetSealImageByID(OESSESSION_HANDLE session, const std::string& sealId, int renderFlag,
                               ProviderSealImageRecord& image) = 0;
  virtual int GetSealImageFromSealData(OESSESSION_HANDLE session, const std::string& sealData, int renderFlag,
                                       std::string& imageData, std::string& secondOutput, int& width,
                                       int& height) = 0;
  virtual int GetSealImageFromSignValue(OESSESSION_HANDLE session, const std::string& signedValue,
                                        int renderFlag, std::string& imageData, std::string& secondOutput,
                                        int& width, int& height) = 0;
  virtual int GetESLSealImage(const std::string& sealData, const std::string& signedValue,
                              std::string& imageData, std::string& secondOutput, int& width, int& height) = 0;
  virtual int GetImageListByID(OESSESSION_HANDLE session, const std::string& id,
                               std::vector<ProviderImageListEntry>& images) = 0;

  // Signing and verification.
  virtual int Sign(OESSESSION_HANDLE session, ProviderSignRecord& request, std::string& signedValue) = 0;
  virtual int Verify(OESSESSION_HANDLE session, ProviderVerifyRecord& request) = 0;
  virtual int VerifySignatureInFile(OESSESSION_HANDLE session, const std::string& data, int value) = 0;
  virtual int GetSignDateTime(OESSESSION_HANDLE session, std::string& dateTime) = 0;
  virtual int GetSignMethod(OESSESSION_HANDLE session, std::string& method) = 0;
  virtual int GetDigestMethod(OESSESSION_HANDLE session, std::string& method) = 0;
  virtual int Digest(OESSESSION_HANDLE session, const std::string& first, const std::string& second,
                     std::string& digest) = 0;
  virtual int Degist_Init(OESSESSION_HANDLE session, int value, const std::string& input) = 0;
  virtual int Degist_Update(OESSESSION_HANDLE session, int value, const std::string& data) = 0;
  virtual int Degist_Final(OESSESSION_HANDLE session, int value, std::string& digest) = 0;
  virtual int GetSignInfo(OESSESSION_HANDLE session, const std::string& signedValue,
                          ProviderSignInfoRecord& info) = 0;
  virtual int GetRawSignInfo(OESSESSION_HANDLE session, const std::string& input,
                             ProviderRawSignInfoRecord& info) = 0;
  virtual int RawSign(OESSESSION_HANDLE session, ProviderSignRecord& request, std::string& result) = 0;
  virtual int GetPKCS1Info(OESSESSION_HANDLE session, void* value1, void* value2, void* value3) = 0;
  virtual int VerifyPKCS1(OESSESSION_HANDLE session, ProviderVerifyRecord& request) = 0;
  virtual int GetSignedValueType(const std::string& signedValue) = 0;  // the type number
  virtual int SignBM(OESSESSION_HANDLE session, ProviderSignRecord& request, std::string& signedValue) = 0;
  virtual int VerifyBM(OESSESSION_HANDLE session, ProviderVerifyRecord& request) = 0;
  virtual int SetSignState(OESSESSION_HANDLE session, const std::string& state) = 0;

  // Certificates and timestamps.
  virtual int GetCertList(OESSESSION_HANDLE session, ProviderCertList& list) = 0;
  virtual int GetCert(OESSESSION_HANDLE session, const std::string& request, std::string& cert) = 0;
  virtual int GetTimeStamp(OESSESSION_HANDLE session, const std::string& input, std::string& timeStamp) = 0;
  virtual int GetTimeStampInfo(OESSESSION_HANDLE session, const std::string& timeStamp,
                               ProviderInfoRecord& info) = 0;
  virtual int VerifyTimeStamp(OESSESSION_HANDLE session, const std::string& first, const std::string& second,
                              int flag) = 0;
  // `chain` receives one DER SEQUENCE whose elements are the chain entries.
  virtual int VerifyCertChains(OESSESSION_HANDLE session, const std::string& cert, const std::string& second,
                               const std::string& third, int flag, std::string& chain, int& status) = 0;
  virtual int VerifyCertCRL(OESSESSION_HANDLE session, const std::string& first, const std::string& second,
                            std::string& result, std::string& firstDate, std::string& secondDate, int value) = 0;

  // Trust store.
  virtual int ImportTrustCert(OESSESSION_HANDLE session, const std::vector<std::string>& certPaths,
                              int trustSourceType) = 0;
  virtual int DeleteTrustCert(OESSESSION_HANDLE session, const std::vector<std::string>& certs) = 0;
  virtual bool QueryTrustCert(OESSESSION_HANDLE session, const std::string& cert) = 0;
  virtual int GetTrustCertChains(OESSESSION_HANDLE session, ProviderTrustChainList& chains) = 0;
  virtual bool GetTrustCertFromStore(OESSESSION_HANDLE session, std::vector<std::string>& certs) = 0;
  virtual int UpdateTrustCertChains(OESSESSION_HANDLE session, int first, int second) = 0;

  // Documents.
  virtual int OES_SetOesEnv(const std::string& env) = 0;
  virtual int OES_CancelSeal(OESSESSION_HANDLE session, const std::string& data) = 0;
  virtual int OES_ProtectSign(OESSESSION_HANDLE session, const std::string& first, const std::string& second,
                              int flag, const std::string& third) = 0;
  virtual int PrintCheck(OESSESSION_HANDLE session, const std::string& text, int& value) = 0;
  virtual int RegisterDoc(OESSESSION_HANDLE session, const std::string& text1, const std::string& text2,
                          const std::string& text3, const std::string& text4, const std::string& text5) = 0;
};
