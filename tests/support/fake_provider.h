// FakeProvider: a deterministic signature provider for tests.
//
// Sessions: OpenSession hands out 0x1000, 0x1010, 0x1020, ... and keeps the
// open ones in a set; CloseSession removes them and counts a second close of
// a session (DoubleCloses) or a close of a session it never handed out
// (UnknownCloses). Both still answer 0, as forgiving providers do; the
// counters are how tests see the fault. OpenCount() == CloseCount() +
// OpenSessions() holds at any quiet moment.
//
// An operation that takes a session counts a call with one it has closed
// (UsesAfterClose; handles are never reused, so a closed session stays
// closed), and otherwise accepts any session. Every other operation answers 0
// with these outputs:
//   GetName             the constructor's name          GetVersion  "1.0.0"
//   GetCompany          "Fake Co"                       GetExtend   "{}"
//   GetDllPath          "/opt/fake/libfake.so"          GetOESType  2 (SetOESType)
//   IsSaveSealData      false (SetSaveSealData)         OES_Init    0
//   CheckFuncExist      true for 0..100
//   GetErrMessage       "fake error <code> in <function>"
//   GetParamNameList    "PIN;MODE"
//   GetSealList         {"seal-001","Company Seal","seal-002","Finance Seal"}
//   GetUserSealList     the same, whatever the user
//   GetSeal             SealData(id): "SEAL\0DATA:" + id (a zero byte inside)
//   GetSealInfoBy*      string n = "info<n>" (1..19), value1 11, value2 12
//   GetSealImageByID / GetSealImageFromSealData / GetSealImageFromSignValue
//                       image "IMG" + the input, second output "SECOND",
//                       width 64, height 32
//   GetESLSealImage     the same with "IMG" + sealData + signedValue
//   GetImageListByID    one entry {id, "IMG" + id, 64, 32}
//   Sign/RawSign/SignBM "SIGNED:" + request field 1
//   GetCertList         {"cert-A","subject A"}, {"cert-B","subject B"}
//   GetCert             "CERT:" + request
//   GetTimeStamp        "TS:" + input
//   GetTimeStampInfo    field n = "ts<n>"
//   VerifyCertChains    chain = SEQUENCE { OCTET STRING cert }, status 1
//   VerifyCertCRL       result "good", dates "20260102030405Z" and
//                       "20270102030405Z"
//   QueryTrustCert      true
//   GetTrustCertChains  {"trust-chain-1",1}, {"trust-chain-2",2}
//   GetTrustCertFromStore true, {"trust-cert-1","trust-cert-2"}
//   everything else     0 with its outputs empty
//
// Faults, keyed by the operation's name as in CRF_OESPlugin ("Sign",
// "GetSealList", ...): FailNext queues one failing answer, FailAlways makes
// every call fail until ClearFaults. Queued answers are used first. A failing
// operation does nothing else: int operations answer the code (OpenSession
// also writes a 0 session), bool operations answer false, string operations
// answer "". An unknown name throws std::invalid_argument, so a typo in a
// test cannot pass silently.
//
// All state is behind one mutex; any method may be called from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "signwrapper/rf_oesplugin.h"

class FakeProvider : public CRF_OESPlugin {
 public:
  explicit FakeProvider(const std::string& name = "FakeOES");
  ~FakeProvider() override = default;
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  // The handles OpenSession hands out.
  static constexpr std::uintptr_t kFirstSession = 0x1000;
  static constexpr std::uintptr_t kSessionStep = 0x10;

  // What GetSeal answers for `sealId`.
  static std::string SealData(const std::string& sealId);
  // The names of every operation of CRF_OESPlugin, in the interface's order.
  static const std::vector<std::string>& OperationNames();

  // --- Control and inspection ---
  void FailNext(const std::string& operation, int code);
  void FailAlways(const std::string& operation, int code);
  void ClearFaults();
  void SetOESType(int type);
  void SetSaveSealData(bool save);

  int OpenCount() const;      // sessions handed out
  int CloseCount() const;     // open sessions closed
  int OpenSessions() const;   // open now
  int PeakOpenSessions() const;
  int DoubleCloses() const;
  int UnknownCloses() const;
  int UsesAfterClose() const;
  bool IsOpen(OESSESSION_HANDLE session) const;
  // Calls of `operation` so far, failing ones included.
  int Calls(const std::string& operation) const;

  // --- CRF_OESPlugin ---
  std::string GetName() override;
  std::string GetVersion() override;
  std::string GetCompany() override;
  std::string GetDllPath() override;
  std::string GetExtend() override;
  int GetOESType() override;
  bool IsSaveSealData() override;
  bool CheckFuncExist(int function) override;
  int OES_Init(const char* initJson) override;

  int OpenSession(OESSESSION_HANDLE& session) override;
  int CloseSession(OESSESSION_HANDLE session) override;
  std::string GetErrMessage(OESSESSION_HANDLE session, int code, const std::string& function) override;
  int Login(OESSESSION_HANDLE session, const std::string& first, const std::string& second) override;
  int Logout(OESSESSION_HANDLE session) override;
  int GetParamNameList(OESSESSION_HANDLE session, std::string& names) override;
  int SetExtendParam(OESSESSION_HANDLE session, const std::string& names, const std::string& values) override;

  int GetSealList(OESSESSION_HANDLE session, std::vector<std::string>& list) override;
  int GetUserSealList(OESSESSION_HANDLE session, const std::string& user, std::vector<std::string>& list) override;
  int GetSeal(OESSESSION_HANDLE session, const std::string& sealId, std::string& sealData) override;
  int GetSealInfoByValue(OESSESSION_HANDLE session, const std::string& selector,
                         ProviderSealInfoRecord& info) override;
  int GetSealInfoBySealData(OESSESSION_HANDLE session, const std::string& sealData,
                            ProviderSealInfoRecord& info) override;
  int GetSealInfoByID(OESSESSION_HANDLE session, const std::string& sealId, ProviderSealInfoRecord& info) override;

  int GetSealImageByID(OESSESSION_HANDLE session, const std::string& sealId, int renderFlag,
                       ProviderSealImageRecord& image) override;
  int GetSealImageFromSealData(OESSESSION_HANDLE session, const std::string& sealData, int renderFlag,
                               std::string& imageData, std::string& secondOutput, int& width,
                               int& height) override;
  int GetSealImageFromSignValue(OESSESSION_HANDLE session, const std::string& signedValue, int renderFlag,
                                std::string& imageData, std::string& secondOutput, int& width,
                                int& height) override;
  int GetESLSealImage(const std::string& sealData, const std::string& signedValue, std::string& imageData,
                      std::string& secondOutput, int& width, int& height) override;
  int GetImageListByID(OESSESSION_HANDLE session, const std::string& id,
                       std::vector<ProviderImageListEntry>& images) override;

  int Sign(OESSESSION_HANDLE session, ProviderSignRecord& request, std::string& signedValue) override;
  int Verify(OESSESSION_HANDLE session, ProviderVerifyRecord& request) override;
  int VerifySignatureInFile(OESSESSION_HANDLE session, const std::string& data, int value) override;
  int GetSignDateTime(OESSESSION_HANDLE session, std::string& dateTime) override;
  int GetSignMethod(OESSESSION_HANDLE session, std::string& method) override;
  int GetDigestMethod(OESSESSION_HANDLE session, std::string& method) override;
  int Digest(OESSESSION_HANDLE session, const std::string& first, const std::string& second,
             std::string& digest) override;
  int Degist_Init(OESSESSION_HANDLE session, int value, const std::string& input) override;
  int Degist_Update(OESSESSION_HANDLE session, int value, const std::string& data) override;
  int Degist_Final(OESSESSION_HANDLE session, int value, std::string& digest) override;
  int GetSignInfo(OESSESSION_HANDLE session, const std::string& signedValue, ProviderSignInfoRecord& info) override;
  int GetRawSignInfo(OESSESSION_HANDLE session, const std::string& input, ProviderRawSignInfoRecord& info) override;
  int RawSign(OESSESSION_HANDLE session, ProviderSignRecord& request, std::string& result) override;
  int GetPKCS1Info(OESSESSION_HANDLE session, void* value1, void* value2, void* value3) override;
  int VerifyPKCS1(OESSESSION_HANDLE session, ProviderVerifyRecord& request) override;
  int GetSignedValueType(const std::string& signedValue) override;
  int SignBM(OESSESSION_HANDLE session, ProviderSignRecord& request, std::string& signedValue) override;
  int VerifyBM(OESSESSION_HANDLE session, ProviderVerifyRecord& request) override;
  int SetSignState(OESSESSION_HANDLE session, const std::string& state) override;

  int GetCertList(OESSESSION_HANDLE session, ProviderCertList& list) override;
  int GetCert(OESSESSION_HANDLE session, const std::string& request, std::string& cert) override;
  int GetTimeStamp(OESSESSION_HANDLE session, const std::string& input, std::string& timeStamp) override;
  int GetTimeStampInfo(OESSESSION_HANDLE session, const std::string& timeStamp, ProviderInfoRecord& info) override;
  int VerifyTimeStamp(OESSESSION_HANDLE session, const std::string& first, const std::string& second,
                      int flag) override;
  int VerifyCertChains(OESSESSION_HANDLE session, const std::string& cert, const std::string& second,
                       const std::string& third, int flag, std::string& chain, int& status) override;
  int VerifyCertCRL(OESSESSION_HANDLE session, const std::string& first, const std::string& second,
                    std::string& result, std::string& firstDate, std::string& secondDate, int value) override;

  int ImportTrustCert(OESSESSION_HANDLE session, const std::vector<std::string>& certPaths,
                      int trustSourceType) override;
  int DeleteTrustCert(OESSESSION_HANDLE session, const std::vector<std::string>& certs) override;
  bool QueryTrustCert(OESSESSION_HANDLE session, const std::string& cert) override;
  int GetTrustCertChains(OESSESSION_HANDLE session, ProviderTrustChainList& chains) override;
  bool GetTrustCertFromStore(OESSESSION_HANDLE session, std::vector<std::string>& certs) override;
  int UpdateTrustCertChains(OESSESSION_HANDLE session, int first, int second) override;

  int OES_SetOesEnv(const std::string& env) override;
  int OES_CancelSeal(OESSESSION_HANDLE session, const std::string& data) override;
  int OES_ProtectSign(OESSESSION_HANDLE session, const std::string& first, const std::string& second, int flag,
                      const std::string& third) override;
  int PrintCheck(OESSESSION_HANDLE session, const std::string& text, int& value) override;
  int RegisterDoc(OESSESSION_HANDLE session, const std::string& text1, const std::string& text2,
                  const std::string& text3, const std::string& text4, const std::string& text5) override;

 private:
  struct Faults {
    std::deque<int> next;
    bool always = false;
    int alwaysCode = 0;
  };

  // Counts the call and answers the fault code to give, or 0. The second
  // form is for operations that take a session and also counts a use of a
  // closed one.
  int Enter(const char* operation);
  int Enter(const char* operation, OESSESSION_HANDLE session);
  int EnterLocked(const char* operation);  // m_lock held
  static void CheckName(const std::string& operation);

  const std::string m_name;
  mutable std::mutex m_lock;  // guards everything below
  int m_oesType = 2;
  bool m_saveSealData = false;
  std::uintptr_t m_nextSession = kFirstSession;
  std::set<std::uintptr_t> m_open;
  std::set<std::uintptr_t> m_closed;
  int m_openCount = 0;
  int m_closeCount = 0;
  int m_peakOpen = 0;
  int m_doubleCloses = 0;
  int m_unknownCloses = 0;
  int m_usesAfterClose = 0;
  std::map<std::string, Faults> m_faults;
  std::map<std::string, int> m_calls;
};
