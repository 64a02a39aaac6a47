#include "support/fake_provider.h"

#include <algorithm>
#include <stdexcept>

#include "support/der_builder.h"

namespace {

std::uintptr_t Bits(OESSESSION_HANDLE session) { return reinterpret_cast<std::uintptr_t>(session); }

void FillImage(const std::string& input, std::string& imageData, std::string& secondOutput, int& width,
               int& height) {
  imageData = "IMG" + input;
  secondOutput = "SECOND";
  width = 64;
  height = 32;
}

// Operations without fixed data answer empty outputs on success.
template <typename T>
int Cleared(int code, T& output) {
  if (code == 0) output = T();
  return code;
}

void FillSealInfo(ProviderSealInfoRecord& info) {
  for (int n = 1; n <= 19; ++n) info.String(n) = "info" + std::to_string(n);
  info.value1 = 11;
  info.value2 = 12;
}

}  // namespace

FakeProvider::FakeProvider(const std::string& name) : m_name(name) {}

std::string FakeProvider::SealData(const std::string& sealId) { return std::string("SEAL\0DATA:", 10) + sealId; }

const std::vector<std::string>& FakeProvider::OperationNames() {
  static const std::vector<std::string> names = {
      "GetName", "GetVersion", "GetCompany", "GetDllPath", "GetExtend", "GetOESType", "IsSaveSealData",
      "CheckFuncExist", "OES_Init", "OpenSession", "CloseSession", "GetErrMessage", "Login", "Logout",
      "GetParamNameList", "SetExtendParam", "GetSealList", "GetUserSealList", "GetSeal", "GetSealInfoByValue",
      "GetSealInfoBySealData", "GetSealInfoByID", "GetSealImageByID", "GetSealImageFromSealData",
      "GetSealImageFromSignValue", "GetESLSealImage", "GetImageListByID", "Sign", "Verify",
      "VerifySignatureInFile", "GetSignDateTime", "GetSignMethod", "GetDigestMethod", "Digest", "Degist_Init",
      "Degist_Update", "Degist_Final", "GetSignInfo", "GetRawSignInfo", "RawSign", "GetPKCS1Info", "VerifyPKCS1",
      "GetSignedValueType", "SignBM", "VerifyBM", "SetSignState", "GetCertList", "GetCert", "GetTimeStamp",
      "GetTimeStampInfo", "VerifyTimeStamp", "VerifyCertChains", "VerifyCertCRL", "ImportTrustCert",
      "DeleteTrustCert", "QueryTrustCert", "GetTrustCertChains", "GetTrustCertFromStore", "UpdateTrustCertChains",
      "OES_SetOesEnv", "OES_CancelSeal", "OES_ProtectSign", "PrintCheck", "RegisterDoc"};
  return names;
}

void FakeProvider::CheckName(const std::string& operation) {
  const std::vector<std::string>& names = OperationNames();
  if (std::find(names.begin(), names.end(), operation) == names.end()) {
    throw std::invalid_argument("FakeProvider: no operation named \"" + operation + "\"");
  }
}

// --- Control and inspection ---

void FakeProvider::FailNext(const std::string& operation, int code) {
  CheckName(operation);
  std::lock_guard<std::mutex> hold(m_lock);
  m_faults[operation].next.push_back(code);
}

void FakeProvider::FailAlways(const std::string& operation, int code) {
  CheckName(operation);
  std::lock_guard<std::mutex> hold(m_lock);
  Faults& faults = m_faults[operation];
  faults.always = true;
  faults.alwaysCode = code;
}

void FakeProvider::ClearFaults() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_faults.clear();
}

void FakeProvider::SetOESType(int type) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_oesType = type;
}

void FakeProvider::SetSaveSealData(bool save) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_saveSealData = save;
}

int FakeProvider::OpenCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_openCount;
}

int FakeProvider::CloseCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_closeCount;
}

int FakeProvider::OpenSessions() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return static_cast<int>(m_open.size());
}

int FakeProvider::PeakOpenSessions() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_peakOpen;
}

int FakeProvider::DoubleCloses() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_doubleCloses;
}

int FakeProvider::UnknownCloses() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_unknownCloses;
}

int FakeProvider::UsesAfterClose() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_usesAfterClose;
}

bool FakeProvider::IsOpen(OESSESSION_HANDLE session) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_open.count(Bits(session)) != 0;
}

int FakeProvider::Calls(const std::string& operation) const {
  CheckName(operation);
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_calls.find(operation);
  return it == m_calls.end() ? 0 : it->second;
}

int FakeProvider::Enter(const char* operation) {
  std::lock_guard<std::mutex> hold(m_lock);
  return EnterLocked(operation);
}

int FakeProvider::Enter(const char* operation, OESSESSION_HANDLE session) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_closed.count(Bits(session)) != 0) ++m_usesAfterClose;
  return EnterLocked(operation);
}

int FakeProvider::EnterLocked(const char* operation) {
  ++m_calls[operation];
  auto it = m_faults.find(operation);
  if (it == m_faults.end()) return 0;
  Faults& faults = it->second;
  if (!faults.next.empty()) {
    const int code = faults.next.front();
    faults.next.pop_front();
    return code;
  }
  return faults.always ? faults.alwaysCode : 0;
}

// --- Identity ---

std::string FakeProvider::GetName() { return Enter(__func__) ? std::string() : m_name; }
std::string FakeProvider::GetVersion() { return Enter(__func__) ? std::string() : "1.0.0"; }
std::string FakeProvider::GetCompany() { return Enter(__func__) ? std::string() : "Fake Co"; }
std::string FakeProvider::GetDllPath() { return Enter(__func__) ? std::string() : "/opt/fake/libfake.so"; }
std::string FakeProvider::GetExtend() { return Enter(__func__) ? std::string() : "{}"; }

int FakeProvider::GetOESType() {
  if (int code = Enter(__func__)) return code;
  std::lock_guard<std::mutex> hold(m_lock);
  return m_oesType;
}

bool FakeProvider::IsSaveSealData() {
  if (Enter(__func__)) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  return m_saveSealData;
}

bool FakeProvider::CheckFuncExist(int function) {
  if (Enter(__func__)) return false;
  return function >= 0 && function <= 100;
}

int FakeProvider::OES_Init(const char* /*initJson*/) { return Enter(__func__); }

// --- Sessions, messages, login ---

int FakeProvider::OpenSession(OESSESSION_HANDLE& session) {
  if (int code = Enter(__func__)) {
    session = nullptr;
    return code;
  }
  std::lock_guard<std::mutex> hold(m_lock);
  const std::uintptr_t handle = m_nextSession;
  m_nextSession += kSessionStep;
  m_open.insert(handle);
  ++m_openCount;
  m_peakOpen = std::max(m_peakOpen, static_cast<int>(m_open.size()));
  session = reinterpret_cast<OESSESSION_HANDLE>(handle);
  return 0;
}

int FakeProvider::CloseSession(OESSESSION_HANDLE session) {
  if (int code = Enter(__func__)) return code;
  std::lock_guard<std::mutex> hold(m_lock);
  const std::uintptr_t handle = Bits(session);
  if (m_open.erase(handle) != 0) {
    m_closed.insert(handle);
    ++m_closeCount;
  } else if (m_closed.count(handle) != 0) {
    ++m_doubleCloses;
  } else {
    ++m_unknownCloses;
  }
  return 0;
}

std::string FakeProvider::GetErrMessage(OESSESSION_HANDLE session, int code, const std::string& function) {
  if (Enter(__func__, session)) return std::string();
  return "fake error " + std::to_string(code) + " in " + function;
}

int FakeProvider::Login(OESSESSION_HANDLE session, const std::string&, const std::string&) {
  return Enter(__func__, session);
}
int FakeProvider::Logout(OESSESSION_HANDLE session) { return Enter(__func__, session); }

int FakeProvider::GetParamNameList(OESSESSION_HANDLE session, std::string& names) {
  if (int code = Enter(__func__, session)) return code;
  names = "PIN;MODE";
  return 0;
}

int FakeProvider::SetExtendParam(OESSESSION_HANDLE session, const std::string&, const std::string&) {
  return Enter(__func__, session);
}

// --- Seals ---

int FakeProvider::GetSealList(OESSESSION_HANDLE session, std::vector<std::string>& list) {
  if (int code = Enter(__func__, session)) return code;
  list = {"seal-001", "Company Seal", "seal-002", "Finance Seal"};
  return 0;
}

int FakeProvider::GetUserSealList(OESSESSION_HANDLE session, const std::string&, std::vector<std::string>& list) {
  if (int code = Enter(__func__, session)) return code;
  list = {"seal-001", "Company Seal", "seal-002", "Finance Seal"};
  return 0;
}

int FakeProvider::GetSeal(OESSESSION_HANDLE session, const std::string& sealId, std::string& sealData) {
  if (int code = Enter(__func__, session)) return code;
  sealData = SealData(sealId);
  return 0;
}

int FakeProvider::GetSealInfoByValue(OESSESSION_HANDLE session, const std::string&, ProviderSealInfoRecord& info) {
  if (int code = Enter(__func__, session)) return code;
  FillSealInfo(info);
  return 0;
}

int FakeProvider::GetSealInfoBySealData(OESSESSION_HANDLE session, const std::string&, ProviderSealInfoRecord& info) {
  if (int code = Enter(__func__, session)) return code;
  FillSealInfo(info);
  return 0;
}

int FakeProvider::GetSealInfoByID(OESSESSION_HANDLE session, const std::string&, ProviderSealInfoRecord& info) {
  if (int code = Enter(__func__, session)) return code;
  FillSealInfo(info);
  return 0;
}

// --- Seal images ---

int FakeProvider::GetSealImageByID(OESSESSION_HANDLE session, const std::string& sealId, int,
                                   ProviderSealImageRecord& image) {
  if (int code = Enter(__func__, session)) return code;
  FillImage(sealId, image.imageData, image.secondOutput, image.width, image.height);
  return 0;
}

int FakeProvider::GetSealImageFromSealData(OESSESSION_HANDLE session, const std::string& sealData, int,
                                           std::string& imageData, std::string& secondOutput, int& width, int& height) {
  if (int code = Enter(__func__, session)) return code;
  FillImage(sealData, imageData, secondOutput, width, height);
  return 0;
}

int FakeProvider::GetSealImageFromSignValue(OESSESSION_HANDLE session, const std::string& signedValue, int,
                                            std::string& imageData, std::string& secondOutput, int& width,
                                            int& height) {
  if (int code = Enter(__func__, session)) return code;
  FillImage(signedValue, imageData, secondOutput, width, height);
  return 0;
}

int FakeProvider::GetESLSealImage(const std::string& sealData, const std::string& signedValue,
                                  std::string& imageData, std::string& secondOutput, int& width, int& height) {
  if (int code = Enter(__func__)) return code;
  FillImage(sealData + signedValue, imageData, secondOutput, width, height);
  return 0;
}

int FakeProvider::GetImageListByID(OESSESSION_HANDLE session, const std::string& id,
                                   std::vector<ProviderImageListEntry>& images) {
  if (int code = Enter(__func__, session)) return code;
  ProviderImageListEntry entry;
  entry.text = id;
  entry.data = "IMG" + id;
  entry.value1 = 64;
  entry.value2 = 32;
  images = {entry};
  return 0;
}

// --- Signing and verification ---

int FakeProvider::Sign(OESSESSION_HANDLE session, ProviderSignRecord& request, std::string& signedValue) {
  if (int code = Enter(__func__, session)) return code;
  signedValue = "SIGNED:" + request.Field(1);
  return 0;
}

int FakeProvider::Verify(OESSESSION_HANDLE session, ProviderVerifyRecord&) { return Enter(__func__, session); }
int FakeProvider::VerifySignatureInFile(OESSESSION_HANDLE session, const std::string&, int) {
  return Enter(__func__, session);
}
int FakeProvider::GetSignDateTime(OESSESSION_HANDLE session, std::string& dateTime) {
  return Cleared(Enter(__func__, session), dateTime);
}
int FakeProvider::GetSignMethod(OESSESSION_HANDLE session, std::string& method) {
  return Cleared(Enter(__func__, session), method);
}
int FakeProvider::GetDigestMethod(OESSESSION_HANDLE session, std::string& method) {
  return Cleared(Enter(__func__, session), method);
}
int FakeProvider::Digest(OESSESSION_HANDLE session, const std::string&, const std::string&, std::string& digest) {
  return Cleared(Enter(__func__, session), digest);
}
int FakeProvider::Degist_Init(OESSESSION_HANDLE session, int, const std::string&) { return Enter(__func__, session); }
int FakeProvider::Degist_Update(OESSESSION_HANDLE session, int, const std::string&) { return Enter(__func__, session); }
int FakeProvider::Degist_Final(OESSESSION_HANDLE session, int, std::string& digest) {
  return Cleared(Enter(__func__, session), digest);
}
int FakeProvider::GetSignInfo(OESSESSION_HANDLE session, const std::string&, ProviderSignInfoRecord& info) {
  return Cleared(Enter(__func__, session), info);
}
int FakeProvider::GetRawSignInfo(OESSESSION_HANDLE session, const std::string&, ProviderRawSignInfoRecord& info) {
  return Cleared(Enter(__func__, session), info);
}

int FakeProvider::RawSign(OESSESSION_HANDLE session, ProviderSignRecord& request, std::string& result) {
  if (int code = Enter(__func__, session)) return code;
  result = "SIGNED:" + request.Field(1);
  return 0;
}

int FakeProvider::GetPKCS1Info(OESSESSION_HANDLE session, void*, void*, void*) { return Enter(__func__, session); }
int FakeProvider::VerifyPKCS1(OESSESSION_HANDLE session, ProviderVerifyRecord&) { return Enter(__func__, session); }
int FakeProvider::GetSignedValueType(const std::string&) { return Enter(__func__); }

int FakeProvider::SignBM(OESSESSION_HANDLE session, ProviderSignRecord& request, std::string& signedValue) {
  if (int code = Enter(__func__, session)) return code;
  signedValue = "SIGNED:" + request.Field(1);
  return 0;
}

int FakeProvider::VerifyBM(OESSESSION_HANDLE session, ProviderVerifyRecord&) { return Enter(__func__, session); }
int FakeProvider::SetSignState(OESSESSION_HANDLE session, const std::string&) { return Enter(__func__, session); }

// --- Certificates and timestamps ---

int FakeProvider::GetCertList(OESSESSION_HANDLE session, ProviderCertList& list) {
  if (int code = Enter(__func__, session)) return code;
  list = {{"cert-A", "subject A"}, {"cert-B", "subject B"}};
  return 0;
}

int FakeProvider::GetCert(OESSESSION_HANDLE session, const std::string& request, std::string& cert) {
  if (int code = Enter(__func__, session)) return code;
  cert = "CERT:" + request;
  return 0;
}

int FakeProvider::GetTimeStamp(OESSESSION_HANDLE session, const std::string& input, std::string& timeStamp) {
  if (int code = Enter(__func__, session)) return code;
  timeStamp = "TS:" + input;
  return 0;
}

int FakeProvider::GetTimeStampInfo(OESSESSION_HANDLE session, const std::string&, ProviderInfoRecord& info) {
  if (int code = Enter(__func__, session)) return code;
  for (int n = 1; n <= 6; ++n) info.Field(n) = "ts" + std::to_string(n);
  return 0;
}

int FakeProvider::VerifyTimeStamp(OESSESSION_HANDLE session, const std::string&, const std::string&, int) {
  return Enter(__func__, session);
}

int FakeProvider::VerifyCertChains(OESSESSION_HANDLE session, const std::string& cert, const std::string&,
                                   const std::string&, int, std::string& chain, int& status) {
  if (int code = Enter(__func__, session)) return code;
  chain = der::Seq(der::OctetString(cert));
  status = 1;
  return 0;
}

int FakeProvider::VerifyCertCRL(OESSESSION_HANDLE session, const std::string&, const std::string&, std::string& result,
                                std::string& firstDate, std::string& secondDate, int) {
  if (int code = Enter(__func__, session)) return code;
  result = "good";
  firstDate = "20260102030405Z";
  secondDate = "20270102030405Z";
  return 0;
}

// --- Trust store ---

int FakeProvider::ImportTrustCert(OESSESSION_HANDLE session, const std::vector<std::string>&, int) {
  return Enter(__func__, session);
}
int FakeProvider::DeleteTrustCert(OESSESSION_HANDLE session, const std::vector<std::string>&) {
  return Enter(__func__, session);
}
bool FakeProvider::QueryTrustCert(OESSESSION_HANDLE session, const std::string&) {
  return Enter(__func__, session) == 0;
}

int FakeProvider::GetTrustCertChains(OESSESSION_HANDLE session, ProviderTrustChainList& chains) {
  if (int code = Enter(__func__, session)) return code;
  chains = {{"trust-chain-1", 1}, {"trust-chain-2", 2}};
  return 0;
}

bool FakeProvider::GetTrustCertFromStore(OESSESSION_HANDLE session, std::vector<std::string>& certs) {
  if (Enter(__func__, session)) return false;
  certs = {"trust-cert-1", "trust-cert-2"};
  return true;
}

int FakeProvider::UpdateTrustCertChains(OESSESSION_HANDLE session, int, int) { return Enter(__func__, session); }

// --- Documents ---

int FakeProvider::OES_SetOesEnv(const std::string&) { return Enter(__func__); }
int FakeProvider::OES_CancelSeal(OESSESSION_HANDLE session, const std::string&) { return Enter(__func__, session); }
int FakeProvider::OES_ProtectSign(OESSESSION_HANDLE session, const std::string&, const std::string&, int,
                                  const std::string&) {
  return Enter(__func__, session);
}
int FakeProvider::PrintCheck(OESSESSION_HANDLE session, const std::string&, int& value) {
  return Cleared(Enter(__func__, session), value);
}
int FakeProvider::RegisterDoc(OESSESSION_HANDLE session, const std::string&, const std::string&, const std::string&,
                              const std::string&, const std::string&) {
  return Enter(__func__, session);
}
