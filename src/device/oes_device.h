// OESPlugin_OES: the one device object the plug-in registers with the host.
// It implements the call frame's view of it (oesplugin::FrameDevice: the
// callback and the function-name table), on which the frame's steps run.
// Its operations are defined here (construction, capabilities,
// CheckFuncExistEx), in session_ops.cpp and provider_ops.cpp beside this
// file, and by family in src/oes/; how each runs in the frame is in
// operation_table.h.
//
// LOCKING
//   m_sessionLock  serialises OpenOESSession, GetOESSession and
//                  CloseOESSession for their whole pool operation, including
//                  the provider OpenSession/CloseSession calls they make (the
//                  host relies on that serialisation). Guards m_sessions'
//                  pool; the pool's limits are atomics and are not guarded.
//   m_trustLock    serialises ImportTrustCert and DeleteTrustCert around their
//                  provider work.
//   The two are never held together. Forwarded operations take neither.
//   m_callback and m_namesRefreshed are atomics, read and written without a
//   lock; m_imageBuffers is one atomic pointer, taken and given back by the
//   image buffer forms without a lock. m_functionNames and the capability
//   flags are written only in the constructor and read-only afterwards.
#pragma once

#include <atomic>
#include <string>

#include "base/ca_array.h"
#include "base/ca_string.h"
#include "base/ca_sync.h"
#include "device/buffer_slot.h"
#include "device/operation_table.h"
#include "host/oes_callback.h"
#include "host/zmapi_context.h"
#include "host/zmapi_oes_dev.h"
#include "session/frame_device.h"
#include "session/session_manager.h"
#include "signwrapper/rf_oesplugin.h"

class OESPlugin_OES final : public IZMApiOES_Dev, public oesplugin::FrameDevice {
 public:
  static constexpr int kFunctionNameCount = oesplugin::kFunctionEntryCount;
  static constexpr unsigned char kDeviceType = 7;

  OESPlugin_OES();
  ~OESPlugin_OES() override;

  void InitCapabilities() override;
  bool OES_Init(IZMApiContext* context, OESPLUGIN_HANDLE provider, ZMSharedPtr<ZMJson> options) override;
  void GetOESPlugins(IZMApiContext* context, CCA_StringArray& names, ZMSharedPtr<ZMJson> options) override;
  OESPLUGIN_HANDLE GetOESPlugin(IZMApiContext* context, const CCA_String& name, ZMSharedPtr<ZMJson> options) override;
  OESSESSION_HANDLE OpenOESSession(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  bool GetOESSession(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE& session) override;
  bool CloseOESSession(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                       ZMSharedPtr<ZMJson> options) override;
  bool GetSealList(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                   StringPairArray& list) override;
  bool GetUserSealList(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                       const CCA_String& user, StringPairArray& list) override;
  bool GetSeal(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, const CCA_String& sealId,
               CCA_String& sealData) override;
  bool GetSealImage(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                    const CCA_String& sealId, int renderFlag, SealImage* image) override;
  bool GetSealInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                   const CCA_String& selector, const CCA_String& sealData, const CCA_String& sealId,
                   CCA_String* info) override;
  bool Sign(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, const CCA_String* inputs,
            CCA_String& signedValue) override;
  bool Verify(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, CCA_String value1,
              CCA_String value2, CCA_String value3, CCA_String value4, CCA_String value5, CCA_String value6,
              CCA_String value7, CCA_String value8, bool flag) override;
  bool VerifySignatureInFile(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                             const unsigned char* data, int length, int value) override;
  bool GetSignDateTime(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                       CCA_String& dateTime) override;
  bool GetSignMethod(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                     CCA_String& method) override;
  bool GetDigestMethod(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                       CCA_String& method) override;
  bool Digest(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, const CCA_String& first,
              const CCA_String& second, CCA_String& digest) override;
  bool Degist_Init(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, int value,
                   const CCA_String& input) override;
  bool Degist_Update(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, int value,
                     const CCA_String& data) override;
  bool Degist_Final(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, int value,
                    CCA_String& digest) override;
  bool GetPKCS1Info(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, void* value1,
                    void* value2, void* value3) override;
  bool PrintCheck(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, const CCA_String& text,
                  int value) override;
  bool RegisterDoc(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                   const CCA_String& text1, const CCA_String& text2, const CCA_String& text3, const CCA_String& text4,
                   const CCA_String& text5) override;
  bool OES_SetOesEnv(IZMApiContext* context, OESPLUGIN_HANDLE provider, const void* data, int length) override;
  bool OES_CancelSeal(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, const void* data,
                      int length) override;
  bool OES_ProtectSign(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                       const CCA_String& first, const CCA_String& second, int flag, const CCA_String& third) override;
  bool IsExistOES_ProtectSign(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  bool GetSignInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                   const CCA_String& signedValue, SignatureInfo* info) override;
  bool GetProtocolVersion(IZMApiContext* context, OESPLUGIN_HANDLE provider, int* version) override;
  bool GetCertList(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                   StringPairArray& list) override;
  bool GetCert(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, const CCA_String& request,
               CCA_String& cert) override;
  bool GetRawSignInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                      const CCA_String& input, SignatureInfo* info) override;
  bool RawSign(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, const CCA_String* inputs,
               CCA_String& result) override;
  bool GetTimeStamp(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                    const CCA_String& input, CCA_String& timeStamp) override;
  bool GetTimeStampInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                        const CCA_String& timeStamp, CCA_String* info) override;
  bool GetTimeStampInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                        const CCA_String& timeStamp, CCA_String& first, CCA_String& second, CCA_String& third) override;
  bool VerifyTimeStamp(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                       const CCA_String& first, const CCA_String& second, int flag) override;
  bool GetESLSealImage(IZMApiContext* context, OESPLUGIN_HANDLE provider, const unsigned char* sealData,
                       int sealDataLength, const unsigned char* signedValue, int signedValueLength,
                       unsigned char** imageData, int* imageDataLength, unsigned char** secondOutput,
                       int* secondOutputLength, int* width, int* height) override;
  int GetESLSealImage(IZMApiContext* context, OESPLUGIN_HANDLE provider, const CCA_String& sealData,
                      const CCA_String& signedValue, SealImage* image) override;
  bool IsNeedLogout(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  int GetOESType(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  void SetHandler(IZMApiContext* context, OESPLUGIN_HANDLE provider, void* handler) override;
  CCA_String GetVersion(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  CCA_String GetName(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  CCA_String GetCompany(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  CCA_String GetDescription(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  CCA_String GetWebsite(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  CCA_String GetDllPath(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  CCA_String GetExtend(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  int GetSealImageFromSealData(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                               const CCA_String& sealData, int renderFlag, SealImage* image) override;
  bool GetSealImage2(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                     const unsigned char* sealData, int sealDataLength, int reserved1, int reserved2, int renderFlag,
                     unsigned char** imageData, int* imageDataLength, unsigned char** secondOutput,
                     int* secondOutputLength, int* width, int* height) override;
  int GetSealImageFromSignValue(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                const CCA_String& signedValue, int renderFlag, SealImage* image) override;
  bool GetSignImage(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                    const unsigned char* signedValue, int signedValueLength, int reserved1, int reserved2,
                    int renderFlag, unsigned char** imageData, int* imageDataLength, unsigned char** secondOutput,
                    int* secondOutputLength, int* width, int* height) override;
  int GetSignedValueType(IZMApiContext* context, OESPLUGIN_HANDLE provider, const unsigned char* data,
                         int length) override;
  void SetOESCallback(IZMApiContext* context, OESCallback* callback) override;
  bool CheckFuncExistEx(IZMApiContext* context, OESPLUGIN_HANDLE provider, int function) override;
  int Login(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, const CCA_String& first,
            const CCA_String& second) override;
  int Logout(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session) override;
  int GetParamNameList(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                       CCA_String& names) override;
  int SetExtendParam(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                     const CCA_String& names, const CCA_String& values) override;
  int GetImageListByID(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                       const CCA_String& id, ImageListArray& images) override;
  int SignBM(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, const CCA_String* inputs,
             CCA_String& signedValue) override;
  int VerifyBM(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
               const VerifyBMInfo* info) override;
  int SetSignState(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                   const CCA_String& state) override;
  int VerifyCertChains(IZMApiContext* context, const CCA_String& providerName, const CCA_String& cert,
                       const CCA_String& second, const CCA_String& third, int flag, CCA_StringArray* chain,
                       int* status) override;
  int VerifyCertCRL(IZMApiContext* context, const CCA_String& providerName, const CCA_String& first,
                    const CCA_String& second, CCA_String& result, CCA_String& firstDate, CCA_String& secondDate,
                    int value) override;
  int ImportTrustCert(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                      CCA_StringArray* certPaths, int trustSourceType) override;
  int DeleteTrustCert(IZMApiContext* context, OESPLUGIN_HANDLE provider, CCA_StringArray* certs) override;
  bool QueryTrustCert(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                      const CCA_String& cert) override;
  int GetTrustCertChains(IZMApiContext* context, OESPLUGIN_HANDLE provider, StringIntArray* chains) override;
  bool GetTrustCertFromStore(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                             CCA_StringArray* certs) override;
  int UpdateTrustCertChains(IZMApiContext* context, OESPLUGIN_HANDLE provider, int first, int second) override;
  void SetSessionManagerConf(IZMApiContext* context, int maxSessions, int maxIdleSessions,
                             ZMSharedPtr<ZMJson> options) override;
  bool AddDrawImageInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, DrawImageInfo info) override;
  bool ClearDrawImageInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  bool IsSaveSealData(IZMApiContext* context, OESPLUGIN_HANDLE provider) override;
  bool VerifyPKCS1(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                   const CCA_String& input1, const CCA_String& input2, const CCA_String& input3,
                   const CCA_String& input4) override;

  // Resolves a provider by name with the default-provider rules.
  CRF_OESPlugin* _GetOESPlugin(CCA_String name, const CCA_String& defaultName);

  // The call frame's view of the device.
  const CCA_String& FunctionName(int entry) const override;
  OESCallback* InstalledCallback() const override { return m_callback.load(std::memory_order_acquire); }

  oesplugin::SessionManager& Sessions() { return *m_sessions; }

 private:
  std::atomic<OESCallback*> m_callback{nullptr};
  std::atomic<bool> m_namesRefreshed{false};
  oesplugin::SessionManager* m_sessions = nullptr;  // owned; guarded by m_sessionLock
  CCA_ObjArrayTemplate<CCA_String> m_functionNames;
  CCA_MutexObject m_sessionLock;
  CCA_MutexObject m_trustLock;
  oesplugin::BufferSlot m_imageBuffers;
};
