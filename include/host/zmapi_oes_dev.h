// The OES device interface: every electronic-seal and signature function the
// host reaches through a plug-in. The host calls these operations by their
// position in the table, so the order of the declarations is binding.
#pragma once

#include "base/ca_array.h"
#include "base/ca_string.h"
#include "host/oes_records.h"
#include "host/zmapi_plugin.h"
#include "host/zmapi_types.h"
#include "utility/zmjson.h"

// Declares the abstract table through which the host drives electronic seals and signatures; apart
// from the constructor and destructor it holds no code. A provider handle from GetOESPlugin
// selects who does the work, and many operations also take a session handle from OpenOESSession;
// the chain and revocation checks take a provider name instead. Results leave through references,
// pointers or buffers, while the return value gives the outcome, the item asked for, or nothing.
// The context goes along with the provider calls so that an implementation can record the code and
// text of a failure in it.
class IZMApiContext;
class OESCallback;

// Each operation except the destructor is pure, so an implementation stays abstract until it
// defines them all. Marking those definitions `override` lets the compiler catch a signature that
// has drifted from this table.
class IZMApiOES_Dev : public IZMApi_DevInterface {
 public:
  IZMApiOES_Dev(unsigned char deviceType, ZMDocType docType) : IZMApi_DevInterface(deviceType, docType) {}
  ~IZMApiOES_Dev() override = default;  // 1

  // Takes no context and returns nothing, so a failure in here has no way to reach the host
  // through this call.
  virtual void InitCapabilities() = 0;  // 2

  // Providers and sessions.
  virtual bool OES_Init(IZMApiContext* context, OESPLUGIN_HANDLE provider, ZMSharedPtr<ZMJson> options) = 0;  // 3
  // The result is void, so an empty `names` alone does not tell "no providers" from a failure;
  // only the context can carry that difference.
  virtual void GetOESPlugins(IZMApiContext* context, CCA_StringArray& names, ZMSharedPtr<ZMJson> options) = 0;
  virtual OESPLUGIN_HANDLE GetOESPlugin(IZMApiContext* context, const CCA_String& name,
                                        ZMSharedPtr<ZMJson> options) = 0;  // 5
  virtual OESSESSION_HANDLE OpenOESSession(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;
  // Unlike OpenOESSession, which returns the handle itself, this returns success and puts the
  // handle in `session`. The bool has to be checked before the handle is used.
  virtual bool GetOESSession(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE& session) = 0;
  // The session handle is passed by value, so the caller's own variable keeps its old value after
  // the close and has to be reset by the caller.
  virtual bool CloseOESSession(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                               ZMSharedPtr<ZMJson> options) = 0;  // 8

  // Seals.
  virtual bool GetSealList(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                           StringPairArray& list) = 0;  // 9
  virtual bool GetUserSealList(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                               const CCA_String& user, StringPairArray& list) = 0;
  // `sealData` is a byte string that may hold zero bytes, so its size comes from GetLength();
  // strlen on its text would stop at the first zero.
  virtual bool GetSeal(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                       const CCA_String& sealId, CCA_String& sealData) = 0;
  virtual bool GetSealImage(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                            const CCA_String& sealId, int renderFlag, SealImage* image) = 0;  // 12
  // `info` receives thirteen strings.
  virtual bool GetSealInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                           const CCA_String& selector, const CCA_String& sealData, const CCA_String& sealId,
                           CCA_String* info) = 0;  // 13

  // Signing.
  // `inputs` points to five consecutive strings.
  virtual bool Sign(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                    const CCA_String* inputs, CCA_String& signedValue) = 0;  // 14
  // The eight strings are passed by value, so the implementation works on its own copies. Changing
  // them to references would make a different signature that no longer overrides this one.
  // CCA_String converts to const char* and from there to bool, so a string put in the place of
  // `flag` still compiles and arrives as true, even when it is empty.
  virtual bool Verify(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                      CCA_String value1, CCA_String value2, CCA_String value3, CCA_String value4,
                      CCA_String value5, CCA_String value6, CCA_String value7, CCA_String value8,
                      bool flag) = 0;  // 15
  // Takes a raw pointer and a length instead of a CCA_String, so the bytes stay the caller's and
  // have to remain valid for the whole call.
  virtual bool VerifySignatureInFile(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                     const unsigned char* data, int length, int value) = 0;
  virtual bool GetSignDateTime(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                               CCA_String& dateTime) = 0;  // 17
  virtual bool GetSignMethod(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                             CCA_String& method) = 0;
  virtual bool GetDigestMethod(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                               CCA_String& method) = 0;
  virtual bool Digest(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                      const CCA_String& first, const CCA_String& second, CCA_String& digest) = 0;  // 20
  // Together with Degist_Update and Degist_Final this is the stepwise counterpart of Digest: input
  // goes in through the first two and the digest comes out only at the last. No digest state
  // appears in the signatures, so whatever is carried between the steps has to be kept behind the
  // provider and session. The spelling is part of the interface, and an override has to repeat it.
  virtual bool Degist_Init(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                           int value, const CCA_String& input) = 0;
  virtual bool Degist_Update(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                             int value, const CCA_String& data) = 0;
  virtual bool Degist_Final(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                            int value, CCA_String& digest) = 0;  // 23
  // The three values are untyped, so the compiler accepts any object pointer in any order; caller
  // and implementation have to agree on the types outside this header.
  virtual bool GetPKCS1Info(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                            void* value1, void* value2, void* value3) = 0;  // 24

  // Documents.
  virtual bool PrintCheck(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                          const CCA_String& text, int value) = 0;  // 25
  virtual bool RegisterDoc(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                           const CCA_String& text1, const CCA_String& text2, const CCA_String& text3,
                           const CCA_String& text4, const CCA_String& text5) = 0;
  // Has no session parameter, unlike OES_CancelSeal with the same data and length pair, so it can
  // be called before a session is opened.
  virtual bool OES_SetOesEnv(IZMApiContext* context, OESPLUGIN_HANDLE provider, const void* data, int length) = 0;
  virtual bool OES_CancelSeal(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                              const void* data, int length) = 0;  // 28
  // `flag` stands between the second and third strings. A literal 0 in a string's place also
  // compiles: it becomes a null text and so an empty string, which makes a shifted argument list
  // easy to miss.
  virtual bool OES_ProtectSign(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                               const CCA_String& first, const CCA_String& second, int flag,
                               const CCA_String& third) = 0;
  virtual bool IsExistOES_ProtectSign(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;  // 30

  // SignatureInfo numbers its strings from 1: String(1) is field[0] and String(27) is field[26].
  // Entries already in its extension map stay there until something removes them, so a fresh
  // object is the simplest one to pass in.
  virtual bool GetSignInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                           const CCA_String& signedValue, SignatureInfo* info) = 0;  // 31
  virtual bool GetProtocolVersion(IZMApiContext* context, OESPLUGIN_HANDLE provider, int* version) = 0;

  // Certificates and timestamps.
  virtual bool GetCertList(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                           StringPairArray& list) = 0;  // 33
  virtual bool GetCert(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                       const CCA_String& request, CCA_String& cert) = 0;
  // Fills the same SignatureInfo record as GetSignInfo, so code that reads the strings and
  // extensions can serve both.
  virtual bool GetRawSignInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                              const CCA_String& input, SignatureInfo* info) = 0;  // 35
  // `inputs` points to five consecutive strings.
  virtual bool RawSign(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                       const CCA_String* inputs, CCA_String& result) = 0;
  virtual bool GetTimeStamp(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                            const CCA_String& input, CCA_String& timeStamp) = 0;  // 37
  // `info` receives five strings.
  virtual bool GetTimeStampInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                const CCA_String& timeStamp, CCA_String* info) = 0;  // 38
  // Chosen over the form above by its argument count: three separate strings here, one pointer to
  // five there. A derived class that declares only one of the two hides the other from calls made
  // through the derived type.
  virtual bool GetTimeStampInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                const CCA_String& timeStamp, CCA_String& first, CCA_String& second,
                                CCA_String& third) = 0;  // 39
  virtual bool VerifyTimeStamp(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                               const CCA_String& first, const CCA_String& second, int flag) = 0;  // 40

  // Buffer form: the two out buffers are allocated with malloc; release them
  // with free.
  virtual bool GetESLSealImage(IZMApiContext* context, OESPLUGIN_HANDLE provider, const unsigned char* sealData,
                               int sealDataLength, const unsigned char* signedValue, int signedValueLength,
                               unsigned char** imageData, int* imageDataLength, unsigned char** secondOutput,
                               int* secondOutputLength, int* width, int* height) = 0;  // 41
  // Returns int where the buffer form returns bool, so a success check cannot be copied from one
  // to the other. The bytes land in the SealImage's own strings, which leaves the caller nothing
  // to free.
  virtual int GetESLSealImage(IZMApiContext* context, OESPLUGIN_HANDLE provider, const CCA_String& sealData,
                              const CCA_String& signedValue, SealImage* image) = 0;  // 42

  virtual bool IsNeedLogout(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;  // 43
  virtual int GetOESType(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;
  virtual void SetHandler(IZMApiContext* context, OESPLUGIN_HANDLE provider, void* handler) = 0;  // 45

  // Provider information.
  virtual CCA_String GetVersion(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;  // 46
  // The provider texts, from GetVersion to GetExtend, are returned by value. Since CCA_String
  // converts to const char* by itself, `const char* p = dev->GetName(...)` compiles but points
  // into a temporary that is gone after the statement; keep the CCA_String for as long as the text
  // is needed.
  virtual CCA_String GetName(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;
  virtual CCA_String GetCompany(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;
  virtual CCA_String GetDescription(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;
  virtual CCA_String GetWebsite(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;  // 50
  virtual CCA_String GetDllPath(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;
  virtual CCA_String GetExtend(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;  // 52

  // Seal images.
  virtual int GetSealImageFromSealData(IZMApiContext* context, OESPLUGIN_HANDLE provider,
                                       OESSESSION_HANDLE session, const CCA_String& sealData, int renderFlag,
                                       SealImage* image) = 0;  // 53
  // Buffer form: the two out buffers are allocated with new[]; release them
  // with delete[].
  virtual bool GetSealImage2(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                             const unsigned char* sealData, int sealDataLength, int reserved1, int reserved2,
                             int renderFlag, unsigned char** imageData, int* imageDataLength,
                             unsigned char** secondOutput, int* secondOutputLength, int* width,
                             int* height) = 0;  // 54
  // Differs from GetSealImageFromSealData only in its input, a signed value in place of seal data;
  // the render flag and the SealImage output have the same form.
  virtual int GetSealImageFromSignValue(IZMApiContext* context, OESPLUGIN_HANDLE provider,
                                        OESSESSION_HANDLE session, const CCA_String& signedValue, int renderFlag,
                                        SealImage* image) = 0;  // 55
  // Buffer form as GetSealImage2.
  virtual bool GetSignImage(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                            const unsigned char* signedValue, int signedValueLength, int reserved1, int reserved2,
                            int renderFlag, unsigned char** imageData, int* imageDataLength,
                            unsigned char** secondOutput, int* secondOutputLength, int* width,
                            int* height) = 0;  // 56
  virtual int GetSignedValueType(IZMApiContext* context, OESPLUGIN_HANDLE provider, const unsigned char* data,
                                 int length) = 0;  // 57

  // Callback, login and extended parameters.
  virtual void SetOESCallback(IZMApiContext* context, OESCallback* callback) = 0;  // 58
  virtual bool CheckFuncExistEx(IZMApiContext* context, OESPLUGIN_HANDLE provider, int function) = 0;
  // An installed OESCallback has a counterpart, CallbackLogin, which receives the same context,
  // provider and session but neither of the two strings.
  virtual int Login(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                    const CCA_String& first, const CCA_String& second) = 0;  // 60
  virtual int Logout(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session) = 0;
  virtual int GetParamNameList(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                               CCA_String& names) = 0;
  // Names and values travel as two separate strings, so the n-th value can be matched to its name
  // only if both are split in the same way. This header does not fix the separator.
  virtual int SetExtendParam(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                             const CCA_String& names, const CCA_String& values) = 0;  // 63
  // Each entry has a zero-terminated `text` and a full-length `data`; reading `data` as text would
  // cut image bytes at the first zero. An implementation that appends several entries can hold a
  // CCA_ArrayLock so that another holder of the lock sees them all or none.
  virtual int GetImageListByID(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                               const CCA_String& id, ImageListArray& images) = 0;  // 64

  // BM signing. `inputs` points to six consecutive strings.
  virtual int SignBM(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                     const CCA_String* inputs, CCA_String& signedValue) = 0;  // 65
  // Takes its values as one record instead of a run of strings as SignBM does: value[0] to
  // value[7] hold values 1 to 8, and the flag follows them.
  virtual int VerifyBM(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                       const VerifyBMInfo* info) = 0;
  virtual int SetSignState(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                           const CCA_String& state) = 0;  // 67

  // Chain and revocation checks, by provider name.
  virtual int VerifyCertChains(IZMApiContext* context, const CCA_String& providerName, const CCA_String& cert,
                               const CCA_String& second, const CCA_String& third, int flag,
                               CCA_StringArray* chain, int* status) = 0;  // 68
  // Works from a provider name, so no handle or session has to be obtained first. The three output
  // strings are references and cannot be left out, whereas VerifyCertChains takes its outputs by
  // pointer.
  virtual int VerifyCertCRL(IZMApiContext* context, const CCA_String& providerName, const CCA_String& first,
                            const CCA_String& second, CCA_String& result, CCA_String& firstDate,
                            CCA_String& secondDate, int value) = 0;  // 69

  // Trust store.
  virtual int ImportTrustCert(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                              CCA_StringArray* certPaths, int trustSourceType) = 0;  // 70
  virtual int DeleteTrustCert(IZMApiContext* context, OESPLUGIN_HANDLE provider, CCA_StringArray* certs) = 0;
  // A false result alone does not tell "not in the store" from "could not be asked"; a caller that
  // needs the difference has to look at the context.
  virtual bool QueryTrustCert(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                              const CCA_String& cert) = 0;
  virtual int GetTrustCertChains(IZMApiContext* context, OESPLUGIN_HANDLE provider, StringIntArray* chains) = 0;
  virtual bool GetTrustCertFromStore(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                     CCA_StringArray* certs) = 0;  // 74
  virtual int UpdateTrustCertChains(IZMApiContext* context, OESPLUGIN_HANDLE provider, int first,
                                    int second) = 0;  // 75

  virtual void SetSessionManagerConf(IZMApiContext* context, int maxSessions, int maxIdleSessions,
                                     ZMSharedPtr<ZMJson> options) = 0;  // 76
  // The record is passed by value, so its eight strings and three byte arrays are copied for the
  // call and the caller may change or drop its own record afterwards.
  virtual bool AddDrawImageInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, DrawImageInfo info) = 0;
  virtual bool ClearDrawImageInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;
  virtual bool IsSaveSealData(IZMApiContext* context, OESPLUGIN_HANDLE provider) = 0;  // 79
  // The last position in the table. A new operation belongs after it: one inserted before it would
  // move VerifyPKCS1 from 80 to 81, and a host built against the old order would then call the
  // wrong function.
  virtual bool VerifyPKCS1(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                           const CCA_String& input1, const CCA_String& input2, const CCA_String& input3,
                           const CCA_String& input4) = 0;  // 80
};
