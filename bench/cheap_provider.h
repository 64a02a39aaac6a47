// CheapProvider: a provider that costs as little as a provider can. Its
// outputs are prepared once (Set* below) and each call copies the prepared
// value into the caller's out argument, as any provider must; nothing is
// locked and nothing is counted. The forwarded benchmarks and their direct
// baselines call the same object, so a ratio measures the plug-in, not the
// provider.
//
// Sessions: OpenSession hands out 0x10, 0x20, 0x30, ... (the caller
// serialises OpenSession and CloseSession, so a plain counter does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "signwrapper/rf_oesplugin.h"

class CheapProvider final : public CRF_OESPlugin {
 public:
  explicit CheapProvider(std::string name) : m_name(std::move(name)) {
    m_list = {"seal-001", "Company Seal", "seal-002", "Finance Seal"};
    for (int n = 1; n <= 33; ++n) m_signInfo.String(n) = "sign information field " + std::to_string(n);
  }

  // Prepared outputs.
  void SetPayload(std::size_t size) { m_payload.assign(size, '\x5A'); }
  void SetSecondOutput(std::string second) { m_second = std::move(second); }
  void SetSmallOutput(std::string small) { m_small = std::move(small); }
  const std::string& Payload() const { return m_payload; }

  std::string GetName() override { return m_name; }
  std::string GetVersion() override { return "1.0"; }
  std::string GetCompany() override { return "Cheap"; }
  std::string GetDllPath() override { return std::string(); }
  std::string GetExtend() override { return std::string(); }
  int GetOESType() override { return 2; }
  bool IsSaveSealData() override { return false; }
  bool CheckFuncExist(int) override { return true; }
  int OES_Init(const char*) override { return 0; }

  int OpenSession(OESSESSION_HANDLE& session) override {
    m_nextSession += 0x10;
    session = reinterpret_cast<OESSESSION_HANDLE>(m_nextSession);
    return 0;
  }
  int CloseSession(OESSESSION_HANDLE) override { return 0; }
  std::string GetErrMessage(OESSESSION_HANDLE, int, const std::string&) override { return "cheap error"; }
  int Login(OESSESSION_HANDLE, const std::string&, const std::string&) override { return 0; }
  int Logout(OESSESSION_HANDLE) override { return 0; }
  int GetParamNameList(OESSESSION_HANDLE, std::string& names) override {
    names = "PIN;MODE";
    return 0;
  }
  int SetExtendParam(OESSESSION_HANDLE, const std::string&, const std::string&) override { return 0; }

  int GetSealList(OESSESSION_HANDLE, std::vector<std::string>& list) override {
    list = m_list;
    return 0;
  }
  int GetUserSealList(OESSESSION_HANDLE, const std::string&, std::vector<std::string>& list) override {
    list = m_list;
    return 0;
  }
  int GetSeal(OESSESSION_HANDLE, const std::string&, std::string& sealData) override {
    sealData = m_payload;
    return 0;
  }
  int GetSealInfoByValue(OESSESSION_HANDLE, const std::string&, ProviderSealInfoRecord& info) override {
    info = m_signInfo.seal;
    return 0;
  }
  int GetSealInfoBySealData(OESSESSION_HANDLE, const std::string&, ProviderSealInfoRecord& info) override {
    info = m_signInfo.seal;
    return 0;
  }
  int GetSealInfoByID(OESSESSION_HANDLE, const std::string&, ProviderSealInfoRecord& info) override {
    info = m_signInfo.seal;
    return 0;
  }

  int GetSealImageByID(OESSESSION_HANDLE, const std::string&, int, ProviderSealImageRecord& image) override {
    image.imageData = m_payload;
    image.secondOutput = m_second;
    image.width = 64;
    image.height = 32;
    return 0;
  }
  int GetSealImageFromSealData(OESSESSION_HANDLE, const std::string&, int, std::string& imageData,
                               std::string& secondOutput, int& width, int& height) override {
    return Picture(imageData, secondOutput, width, height);
  }
  int GetSealImageFromSignValue(OESSESSION_HANDLE, const std::string&, int, std::string& imageData,
                                std::string& secondOutput, int& width, int& height) override {
    return Picture(imageData, secondOutput, width, height);
  }
  int GetESLSealImage(const std::string&, const std::string&, std::string& imageData, std::string& secondOutput,
                      int& width, int& height) override {
    return Picture(imageData, secondOutput, width, height);
  }
  int GetImageListByID(OESSESSION_HANDLE, const std::string&, std::vector<ProviderImageListEntry>&) override {
    return 0;
  }

  int Sign(OESSESSION_HANDLE, ProviderSignRecord&, std::string& signedValue) override {
    signedValue = m_small;
    return 0;
  }
  int Verify(OESSESSION_HANDLE, ProviderVerifyRecord&) override { return 0; }
  int VerifySignatureInFile(OESSESSION_HANDLE, const std::string&, int) override { return 0; }
  int GetSignDateTime(OESSESSION_HANDLE, std::string& dateTime) override {
    dateTime = m_small;
    return 0;
  }
  int GetSignMethod(OESSESSION_HANDLE, std::string& method) override {
    method = m_small;
    return 0;
  }
  int GetDigestMethod(OESSESSION_HANDLE, std::string& method) override {
    method = m_small;
    return 0;
  }
  int Digest(OESSESSION_HANDLE, const std::string&, const std::string&, std::string& digest) override {
    digest = m_small;
    return 0;
  }
  int Degist_Init(OESSESSION_HANDLE, int, const std::string&) override { return 0; }
  int Degist_Update(OESSESSION_HANDLE, int, const std::string&) override { return 0; }
  int Degist_Final(OESSESSION_HANDLE, int, std::string& digest) override {
    digest = m_small;
    return 0;
  }
  int GetSignInfo(OESSESSION_HANDLE, const std::string&, ProviderSignInfoRecord& info) override {
    info = m_signInfo;
    return 0;
  }
  int GetRawSignInfo(OESSESSION_HANDLE, const std::string&, ProviderRawSignInfoRecord&) override { return 0; }
  int RawSign(OESSESSION_HANDLE, ProviderSignRecord&, std::string& result) override {
    result = m_small;
    return 0;
  }
  int GetPKCS1Info(OESSESSION_HANDLE, void*, void*, void*) override { return 0; }
  int VerifyPKCS1(OESSESSION_HANDLE, ProviderVerifyRecord&) override { return 0; }
  int GetSignedValueType(const std::string&) override { return 1; }
  int SignBM(OESSESSION_HANDLE, ProviderSignRecord&, std::string& signedValue) override {
    signedValue = m_small;
    return 0;
  }
  int VerifyBM(OESSESSION_HANDLE, ProviderVerifyRecord&) override { return 0; }
  int SetSignState(OESSESSION_HANDLE, const std::string&) override { return 0; }

  int GetCertList(OESSESSION_HANDLE, ProviderCertList&) override { return 0; }
  int GetCert(OESSESSION_HANDLE, const std::string&, std::string& cert) override {
    cert = m_small;
    return 0;
  }
  int GetTimeStamp(OESSESSION_HANDLE, const std::string&, std::string& timeStamp) override {
    timeStamp = m_small;
    return 0;
  }
  int GetTimeStampInfo(OESSESSION_HANDLE, const std::string&, ProviderInfoRecord&) override { return 0; }
  int VerifyTimeStamp(OESSESSION_HANDLE, const std::string&, const std::string&, int) override { return 0; }
  int VerifyCertChains(OESSESSION_HANDLE, const std::string&, const std::string&, const std::string&, int, std::string&,
                       int&) override {
    return 0;
  }
  int VerifyCertCRL(OESSESSION_HANDLE, const std::string&, const std::string&, std::string&, std::string&, std::string&,
                    int) override {
    return 0;
  }

  int ImportTrustCert(OESSESSION_HANDLE, const std::vector<std::string>&, int) override { return 0; }
  int DeleteTrustCert(OESSESSION_HANDLE, const std::vector<std::string>&) override { return 0; }
  bool QueryTrustCert(OESSESSION_HANDLE, const std::string&) override { return true; }
  int GetTrustCertChains(OESSESSION_HANDLE, ProviderTrustChainList&) override { return 0; }
  bool GetTrustCertFromStore(OESSESSION_HANDLE, std::vector<std::string>&) override { return true; }
  int UpdateTrustCertChains(OESSESSION_HANDLE, int, int) override { return 0; }

  int OES_SetOesEnv(const std::string&) override { return 0; }
  int OES_CancelSeal(OESSESSION_HANDLE, const std::string&) override { return 0; }
  int OES_ProtectSign(OESSESSION_HANDLE, const std::string&, const std::string&, int, const std::string&) override {
    return 0;
  }
  int PrintCheck(OESSESSION_HANDLE, const std::string&, int&) override { return 0; }
  int RegisterDoc(OESSESSION_HANDLE, const std::string&, const std::string&, const std::string&, const std::string&,
                  const std::string&) override {
    return 0;
  }

 private:
  int Picture(std::string& imageData, std::string& secondOutput, int& width, int& height) {
    imageData = m_payload;
    secondOutput = m_second;
    width = 64;
    height = 32;
    return 0;
  }

  std::string m_name;
  std::string m_payload;
  std::string m_second = "SECOND";
  std::string m_small = "a small provider answer of some forty bytes";
  std::vector<std::string> m_list;
  ProviderSignInfoRecord m_signInfo;
  std::uintptr_t m_nextSession = 0;
};
