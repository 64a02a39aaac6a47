// The V4 set: every call but GetProviderInfo and GetProtocolVersion on a
// session handle from OpenSession, the optional RawSign, GetRawSignInfo,
// certificates and time-stamps included.
#include "calls.h"
#include "oes/oes_api.h"
#include "outputs.h"

using namespace softoes;
using namespace softoes::component;

namespace {

// Exposes the V4 interface as C functions that turn raw pointers and lengths into work on the
// component and return its result as an integer code. Calls on a session resolve the handle
// through Find, whose shared pointer holds the Session during the call, and pass it with a lambda
// to RunOn; those without one go through RunFree. OpenSession therefore comes before the session
// calls. Within a lambda, inputs are read and refused first, then the component or a shared helper
// does the work. Incremental digests are the state kept here between calls: they live in the
// session's hashes map from Digest_Init to Digest_Final.
std::shared_ptr<Session> Find(OES_HANDLE handle) { return Component::Get().FindSession(handle); }

}  // namespace

extern "C" {

OES_API int OES_CALL OESV4_GetProviderInfo(unsigned char* name, int* nameLen, unsigned char* company,
                                           int* companyLen, unsigned char* version, int* versionLen,
                                           unsigned char* extend, int* extendLen) {
  // No session is looked up, so a host can ask this before it has called OpenSession.
  return static_cast<int>(RunFree(
      [&] { return ProviderInfo(name, nameLen, company, companyLen, version, versionLen, extend, extendLen); }));
}

OES_API int OES_CALL OESV4_GetProtocolVersion(unsigned char* version, int* versionLen) {
  // The version is answered as the text "4", one character, not as a binary number.
  return static_cast<int>(RunFree([&] { return Code(WriteOutput(version, versionLen, std::string("4"))); }));
}

OES_API int OES_CALL OESV4_OpenSession(OES_HANDLE* session) {
  return static_cast<int>(RunFree([&] {
    // Checked before the component is asked, because a session opened without a place for its
    // handle could never be closed by the caller.
    if (session == nullptr) return Failure(SOFTOES_ERR_ARGUMENT);
    *session = Component::Get().OpenSession();
    // The caller's variable is written in both cases: when no handle can be had it holds null and
    // the call fails.
    return *session != nullptr ? Status() : Failure(SOFTOES_ERR_INTERNAL, "no session handles are left");
  }));
}

OES_API int OES_CALL OESV4_CloseSession(OES_HANDLE session) {
  return static_cast<int>(RunFree([&] {
    // The raw handle goes to the component without Find, and a refusal becomes
    // SOFTOES_ERR_SESSION. Digests begun but not finished belong to the Session's hashes map, so
    // they are freed when the Session itself is destroyed.
    return Component::Get().CloseSession(session) ? Status() : Failure(SOFTOES_ERR_SESSION);
  }));
}

OES_API int OES_CALL OESV4_GetErrMessage(OES_HANDLE session, unsigned long errCode, unsigned char* errMessage,
                                         int* errMessageLen) {
  // errCode is an unsigned long, 64 bits wide on 64-bit Linux but 32 on Windows, so it passes
  // through OES_CODE32 before ErrMessage sees it. This is the one call here that gives RunOn its
  // last argument; keep the false when changing the line.
  return static_cast<int>(RunOn(
      Find(session), [&](Session& s) { return ErrMessage(s, OES_CODE32(errCode), errMessage, errMessageLen); },
      false));
}

OES_API int OES_CALL OESV4_Login(OES_HANDLE session, unsigned char* pin, int pinLen) {
  // The PIN pointer and length are handed on unread; any check of them is left to Login.
  return static_cast<int>(RunOn(Find(session), [&](Session& s) { return Login(s, pin, pinLen); }));
}

OES_API int OES_CALL OESV4_Logout(OES_HANDLE session) {
  return static_cast<int>(RunOn(Find(session), [&](Session& s) {
    // The component's Logout gives no result that is looked at, so the lambda reports success
    // whenever it runs to its end. The session handle is not closed here; that takes
    // OESV4_CloseSession.
    Component::Get().Logout(s);
    return Status();
  }));
}

OES_API int OES_CALL OESV4_GetParamNameList(OES_HANDLE session, unsigned char* names, int* namesLen) {
  // The list of names is empty, which agrees with OESV4_SetExtendParam refusing whatever name it
  // is given. A parameter added to one of the two must be added to the other.
  return static_cast<int>(
      RunOn(Find(session), [&](Session&) { return Code(WriteOutput(names, namesLen, std::string())); }));
}

OES_API int OES_CALL OESV4_SetExtendParam(OES_HANDLE session, unsigned char* name, int nameLen, unsigned char*,
                                          int) {
  // Neither path succeeds. A name that cannot be read is an argument error, and a readable one is
  // reported back as the detail of SOFTOES_ERR_UNKNOWN_PARAMETER. The value and its length are
  // unnamed because they are not looked at.
  return static_cast<int>(RunOn(Find(session), [&](Session&) {
    std::string text;
    if (!ReadInput(name, nameLen, &text)) return Failure(SOFTOES_ERR_ARGUMENT);
    return Failure(SOFTOES_ERR_UNKNOWN_PARAMETER, text);
  }));
}

OES_API int OES_CALL OESV4_GetSealList(OES_HANDLE session, unsigned char* sealList, int* sealListLen) {
  return static_cast<int>(RunOn(Find(session), [&](Session&) { return SealList(sealList, sealListLen); }));
}

OES_API int OES_CALL OESV4_GetSealInfoById(OES_HANDLE session, unsigned char* sealId, int sealIdLen,
                                           unsigned char* version, int* versionLen, unsigned char* venderId,
                                           int* venderIdLen, unsigned char* sealType, int* sealTypeLen,
                                           unsigned char* sealName, int* sealNameLen, unsigned char* certList,
                                           int* certListLen, unsigned char* createDate, int* createDateLen,
                                           unsigned char* validStart, int* validStartLen, unsigned char* validEnd,
                                           int* validEndLen, unsigned char* makerCert, int* makerCertLen,
                                           unsigned char* makerSignMethod, int* makerSignMethodLen,
                                           unsigned char* makerSignature, int* makerSignatureLen) {
  return static_cast<int>(RunOn(Find(session), [&](Session&) {
    std::string id;
    // An id that reads correctly but is empty is refused here too, so SealById is not asked for a
    // seal without an id.
    if (!ReadInput(sealId, sealIdLen, &id) || id.empty()) return Failure(SOFTOES_ERR_ARGUMENT);
    SesSeal seal;
    // The seal is used only after an ok status; on failure the component's own status goes to the
    // caller and no output is written.
    Status status = Component::Get().SealById(id, &seal);
    if (!status.ok()) return status;
    // A named local, so the field values outlive the Output objects built from them below.
    const SealFields f = FieldsOf(seal);
    // Each Output ties one buffer and its length to one value, and all eleven go to WriteOutputs
    // in a single call. The order follows the parameters: createDate stands before validStart here
    // but after validEnd in OESV4_GetSignInfo. A swapped pair of dates would still compile, so
    // check the names when editing.
    return Code(WriteOutputs({Output(version, versionLen, f.version), Output(venderId, venderIdLen, f.vendor),
                              Output(sealType, sealTypeLen, f.type), Output(sealName, sealNameLen, f.name),
                              Output(certList, certListLen, f.certList),
                              Output(createDate, createDateLen, f.createDate),
                              Output(validStart, validStartLen, f.validStart),
                              Output(validEnd, validEndLen, f.validEnd),
                              Output(makerCert, makerCertLen, f.makerCert),
                              Output(makerSignMethod, makerSignMethodLen, f.makerMethod),
                              Output(makerSignature, makerSignatureLen, f.makerSignature)}));
  }));
}

OES_API int OES_CALL OESV4_GetSealImageById(OES_HANDLE session, unsigned char* sealId, int sealIdLen,
                                            unsigned char* image, int* imageLen, unsigned char* imageType,
                                            int* imageTypeLen, int* width, int* height) {
  return static_cast<int>(RunOn(Find(session), [&](Session&) {
    // The three image calls share Picture and differ in the PictureSource, which says how the
    // first buffer is to be taken: here as a seal's id, in the next two as seal data and as a
    // signed value.
    return Picture(PictureSource::kSealId, sealId, sealIdLen, image, imageLen, imageType, imageTypeLen, width,
                   height);
  }));
}

OES_API int OES_CALL OESV4_GetSealImage(OES_HANDLE session, unsigned char* sealData, int sealDataLen,
                                        unsigned char*, int, unsigned char* image, int* imageLen,
                                        unsigned char* imageType, int* imageTypeLen, int* width, int* height) {
  return static_cast<int>(RunOn(Find(session), [&](Session&) {
    // The unnamed pointer and length in the signature are accepted and ignored, so what a host
    // passes there has no effect. The same holds for OESV4_GetSignImage.
    return Picture(PictureSource::kSealData, sealData, sealDataLen, image, imageLen, imageType, imageTypeLen,
                   width, height);
  }));
}

OES_API int OES_CALL OESV4_GetSignImage(OES_HANDLE session, unsigned char* signValue, int signValueLen,
                                        unsigned char*, int, unsigned char* image, int* imageLen,
                                        unsigned char* imageType, int* imageTypeLen, int* width, int* height) {
  return static_cast<int>(RunOn(Find(session), [&](Session&) {
    return Picture(PictureSource::kSignedValue, signValue, signValueLen, image, imageLen, imageType, imageTypeLen,
                   width, height);
  }));
}

OES_API int OES_CALL OESV4_GetDateTime(OES_HANDLE session, unsigned char* dateTime, int* dateTimeLen) {
  // Unlike the neighbouring queries for methods and lists, DateTime is given the session.
  return static_cast<int>(RunOn(Find(session), [&](Session& s) { return DateTime(s, dateTime, dateTimeLen); }));
}

OES_API int OES_CALL OESV4_GetSignMethod(OES_HANDLE session, unsigned char* signMethod, int* signMethodLen) {
  return static_cast<int>(RunOn(Find(session), [&](Session&) { return SignMethod(signMethod, signMethodLen); }));
}

OES_API int OES_CALL OESV4_GetDigestMethod(OES_HANDLE session, unsigned char* digestMethod, int* digestMethodLen) {
  return static_cast<int>(
      RunOn(Find(session), [&](Session&) { return DigestMethod(digestMethod, digestMethodLen); }));
}

OES_API unsigned long OES_CALL OESV4_Digest(OES_HANDLE session, unsigned char* data, int dataLen,
                                            unsigned char* digestMethod, int digestMethodLen,
                                            unsigned char* digestValue, int* digestValueLen) {
  // Digest, Sign, RawSign and Verify return unsigned long, so RunOn's result is passed on without
  // the cast to int that the other calls make.
  return RunOn(Find(session), [&](Session&) {
    return Digest(data, dataLen, digestMethod, digestMethodLen, digestValue, digestValueLen);
  });
}

OES_API int OES_CALL OESV4_Digest_Init(OES_HANDLE session, unsigned char* digestMethod, int digestMethodLen,
                                       OES_HANDLE* hash) {
  return static_cast<int>(RunOn(Find(session), [&](Session& s) {
    std::string method;
    // Both the method and the place for the handle are checked before anything is allocated, so a
    // refused call leaves no digest in the session.
    if (!ReadInput(digestMethod, digestMethodLen, &method) || hash == nullptr) return Failure(SOFTOES_ERR_ARGUMENT);
    // The method only decides whether the call goes on; the context below is SM3 whatever text was
    // accepted. Accepting a further digest in CheckDigestMethod would also mean choosing it here
    // and replacing kSm3Length in OESV4_Digest_Final.
    Status status = Component::CheckDigestMethod(method);
    if (!status.ok()) return status;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sm3(), nullptr) != 1) return Failure(SOFTOES_ERR_INTERNAL);
    // Taken after the context is ready, so a failure in OpenSSL uses up no handle. If no handle is
    // left, MdCtxPtr frees the context on return.
    void* handle = Component::NewHandle();
    if (handle == nullptr) return Failure(SOFTOES_ERR_INTERNAL, "no digest handles are left");
    // The session now owns the context, and the handle is a key into this session's map only; the
    // later calls must name the same session. Storing comes before writing *hash, so the caller
    // never receives a handle that has no digest behind it.
    s.hashes[handle] = std::move(ctx);
    *hash = handle;
    return Status();
  }));
}

OES_API int OES_CALL OESV4_Digest_Update(OES_HANDLE session, OES_HANDLE hash, unsigned char* data, int dataLen) {
  return static_cast<int>(RunOn(Find(session), [&](Session& s) {
    auto it = s.hashes.find(hash);
    if (it == s.hashes.end()) return Failure(SOFTOES_ERR_HASH_HANDLE);
    // A null pointer is allowed only with a length of 0: (null, 0) succeeds and leaves the digest
    // as it was, while (null, 5) is refused. Negative lengths must stop here, since the cast to
    // size_t below would turn -1 into a huge count.
    if (dataLen < 0 || (data == nullptr && dataLen > 0)) return Failure(SOFTOES_ERR_ARGUMENT);
    if (dataLen > 0 && EVP_DigestUpdate(it->second.get(), data, static_cast<std::size_t>(dataLen)) != 1) {
      return Failure(SOFTOES_ERR_INTERNAL);
    }
    return Status();
  }));
}

OES_API int OES_CALL OESV4_Digest_Final(OES_HANDLE session, OES_HANDLE hash, unsigned char* digestValue,
                                        int* digestValueLen) {
  return static_cast<int>(RunOn(Find(session), [&](Session& s) {
    auto it = s.hashes.find(hash);
    if (it == s.hashes.end()) return Failure(SOFTOES_ERR_HASH_HANDLE);
    // The test below reads *digestValueLen when a buffer is given, so a null pointer has to be
    // refused first.
    if (digestValueLen == nullptr) return Failure(SOFTOES_ERR_ARGUMENT);
    // A length query or a short buffer leaves the digest open for the retry.
    if (digestValue == nullptr || *digestValueLen < static_cast<int>(kSm3Length)) {
      // The zero bytes stand in for the digest only to give WriteOutput the right size. With a
      // buffer of 20 bytes, for example, 20 is less than the 32 of SM3, so this path is taken and
      // the context is not finalised.
      return Code(WriteOutput(digestValue, digestValueLen, Bytes(kSm3Length)));
    }
    // EVP_MAX_MD_SIZE is room for the largest digest OpenSSL has; SM3 fills 32 bytes, and the
    // resize below cuts the rest off.
    Bytes value(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    const bool done = EVP_DigestFinal_ex(it->second.get(), value.data(), &length) == 1;
    // A finalised context cannot take more data, so the handle ends here whether or not finalising
    // worked; using it again gives SOFTOES_ERR_HASH_HANDLE. The result is kept in done beforehand
    // because erasing frees the context.
    s.hashes.erase(it);
    if (!done) return Failure(SOFTOES_ERR_INTERNAL);
    value.resize(length);
    return Code(WriteOutput(digestValue, digestValueLen, value));
  }));
}

OES_API unsigned long OES_CALL OESV4_Sign(OES_HANDLE session, unsigned char* sealId, int sealIdLen,
                                          unsigned char* docProperty, int docPropertyLen, unsigned char* digestData,
                                          int digestDataLen, unsigned char* signValue, int* signValueLen) {
  return RunOn(Find(session), [&](Session& s) {
    // The flag is what separates the two signing calls: false here passes a seal id, true in
    // OESV4_RawSign passes a certificate id.
    return SignAny(s, false, sealId, sealIdLen, docProperty, docPropertyLen, digestData, digestDataLen, signValue,
                   signValueLen);
  });
}

OES_API unsigned long OES_CALL OESV4_RawSign(OES_HANDLE session, unsigned char* certId, int certIdLen,
                                             unsigned char* docProperty, int docPropertyLen, unsigned char* digestData,
                                             int digestDataLen, unsigned char* signValue, int* signValueLen) {
  return RunOn(Find(session), [&](Session& s) {
    return SignAny(s, true, certId, certIdLen, docProperty, docPropertyLen, digestData, digestDataLen, signValue,
                   signValueLen);
  });
}

OES_API unsigned long OES_CALL OESV4_Verify(OES_HANDLE session, unsigned char* digestData, int digestDataLen,
                                            unsigned char* signValue, int signValueLen, int) {
  // The trailing int of the signature is unnamed and has no influence on the check.
  return RunOn(Find(session),
               [&](Session& s) { return Verify(s, digestData, digestDataLen, signValue, signValueLen); });
}

OES_API int OES_CALL OESV4_GetSignInfo(
    OES_HANDLE session, unsigned char* signValue, int signValueLen, unsigned char* signVersion, int* signVersionLen,
    unsigned char* sealId, int* sealIdLen, unsigned char* sealVersion, int* sealVersionLen, unsigned char* venderId,
    int* venderIdLen, unsigned char* sealType, int* sealTypeLen, unsigned char* sealName, int* sealNameLen,
    unsigned char* certInfo, int* certInfoLen, unsigned char* validStart, int* validStartLen, unsigned char* validEnd,
    int* validEndLen, unsigned char* createDate, int* createDateLen, unsigned char* makerCert, int* makerCertLen,
    unsigned char* sealSignMethod, int* sealSignMethodLen, unsigned char* sealSignature, int* sealSignatureLen,
    unsigned char* timeInfo, int* timeInfoLen, unsigned char* dataHash, int* dataHashLen, unsigned char* propertyInfo,
    int* propertyInfoLen, unsigned char* signerCert, int* signerCertLen, unsigned char* signMethod,
    int* signMethodLen, unsigned char* signature, int* signatureLen) {
  return static_cast<int>(RunOn(Find(session), [&](Session&) {
    Bytes value;
    if (!ReadInput(signValue, signValueLen, &value) || value.empty()) return Failure(SOFTOES_ERR_ARGUMENT);
    std::string why;
    // Only the structure is read and no Verify call is made, so success here says that the value
    // could be parsed, not that the signature holds. On failure, why carries the parser's reason
    // into the error.
    std::optional<SesSignature> parsed = ParseSignature(value, &why);
    if (!parsed) return Failure(SOFTOES_ERR_SIGNATURE_DAMAGED, why);
    // The seal fields come from the seal inside the signature, not from a lookup by id, so the
    // component need not hold that seal itself.
    const SealFields f = FieldsOf(parsed->seal);
    // Nineteen outputs in parameter order. The seal's version and the signature's are separate
    // values: the first comes from f as it is, the second is a number turned into decimal text.
    return Code(WriteOutputs(
        {Output(signVersion, signVersionLen, std::to_string(parsed->version)), Output(sealId, sealIdLen, f.id),
         Output(sealVersion, sealVersionLen, f.version), Output(venderId, venderIdLen, f.vendor),
         Output(sealType, sealTypeLen, f.type), Output(sealName, sealNameLen, f.name),
         Output(certInfo, certInfoLen, f.certList), Output(validStart, validStartLen, f.validStart),
         Output(validEnd, validEndLen, f.validEnd), Output(createDate, createDateLen, f.createDate),
         Output(makerCert, makerCertLen, f.makerCert), Output(sealSignMethod, sealSignMethodLen, f.makerMethod),
         Output(sealSignature, sealSignatureLen, f.makerSignature),
         Output(timeInfo, timeInfoLen, parsed->timeInfo.bytes), Output(dataHash, dataHashLen, parsed->dataHash.bytes),
         Output(propertyInfo, propertyInfoLen, parsed->propertyInfo),
         Output(signerCert, signerCertLen, parsed->signerCert), Output(signMethod, signMethodLen, parsed->algorithm),
         Output(signature, signatureLen, parsed->signature)}));
  }));
}

OES_API int OES_CALL OESV4_GetRawSignInfo(OES_HANDLE session, unsigned char* signValue, int signValueLen,
                                          unsigned char* version, int* versionLen, unsigned char* timeInfo,
                                          int* timeInfoLen, unsigned char* dataHash, int* dataHashLen,
                                          unsigned char* propertyInfo, int* propertyInfoLen, unsigned char* cert,
                                          int* certLen, unsigned char* signMethod, int* signMethodLen,
                                          unsigned char* signature, int* signatureLen) {
  return static_cast<int>(RunOn(Find(session), [&](Session&) {
    Bytes value;
    if (!ReadInput(signValue, signValueLen, &value) || value.empty()) return Failure(SOFTOES_ERR_ARGUMENT);
    RawSignFields f;
    // RawSignInfo does the parsing and fills f, which is read only when the status is ok.
    Status status = Component::RawSignInfo(value, &f);
    if (!status.ok()) return status;
    return Code(
        WriteOutputs({Output(version, versionLen, f.version), Output(timeInfo, timeInfoLen, f.timeInfo),
                      Output(dataHash, dataHashLen, f.dataHash), Output(propertyInfo, propertyInfoLen, f.propertyInfo),
                      Output(cert, certLen, f.cert), Output(signMethod, signMethodLen, f.signMethod),
                      Output(signature, signatureLen, f.signature)}));
  }));
}

OES_API int OES_CALL OESV4_GetTimeStamp(OES_HANDLE session, unsigned char* content, int contentLen,
                                        unsigned char* timeStamp, int* timeStampLen) {
  return static_cast<int>(
      RunOn(Find(session), [&](Session& s) { return TimeStamp(s, content, contentLen, timeStamp, timeStampLen); }));
}

OES_API int OES_CALL OESV4_VerifyTimeStamp(OES_HANDLE session, unsigned char* content, int contentLen,
                                           unsigned char* timeStamp, int timeStampLen) {
  return static_cast<int>(RunOn(Find(session), [&](Session& s) {
    Bytes data;
    Bytes token;
    // The token must not be empty, but the content may be: an empty content goes on to the check
    // like any other.
    if (!ReadInput(content, contentLen, &data) || !ReadInput(timeStamp, timeStampLen, &token) || token.empty()) {
      return Failure(SOFTOES_ERR_ARGUMENT);
    }
    return Component::Get().VerifyTimeStamp(s, data, token);
  }));
}

OES_API int OES_CALL OESV4_GetTimeStampInfo(OES_HANDLE session, unsigned char* timeStamp, int timeStampLen,
                                            unsigned char* content, int* contentLen, unsigned char* time, int* timeLen,
                                            unsigned char* cert, int* certLen) {
  return static_cast<int>(RunOn(Find(session), [&](Session&) {
    Bytes token;
    if (!ReadInput(timeStamp, timeStampLen, &token) || token.empty()) return Failure(SOFTOES_ERR_ARGUMENT);
    TimeStampFields f;
    // As with the raw signature, the fields are written only after an ok status. The content is
    // not compared with anything here; that is the work of OESV4_VerifyTimeStamp.
    Status status = Component::TimeStampInfo(token, &f);
    if (!status.ok()) return status;
    return Code(WriteOutputs(
        {Output(content, contentLen, f.content), Output(time, timeLen, f.time), Output(cert, certLen, f.cert)}));
  }));
}

OES_API int OES_CALL OESV4_GetCertList(OES_HANDLE session, unsigned char* certList, int* certListLen) {
  return static_cast<int>(RunOn(Find(session), [&](Session&) { return CertList(certList, certListLen); }));
}

OES_API int OES_CALL OESV4_GetCertById(OES_HANDLE session, unsigned char* certId, int certIdLen, unsigned char* cert,
                                       int* certLen) {
  return static_cast<int>(
      RunOn(Find(session), [&](Session&) { return CertById(certId, certIdLen, cert, certLen); }));
}

OES_API int OES_CALL OES_Init(unsigned char* initJson, int initJsonLen) {
  // It takes no session and acts on the same Component instance that the session calls use. The
  // JSON is passed on unread.
  return static_cast<int>(RunFree([&] { return Component::Get().Init(initJson, initJsonLen); }));
}

}  // extern "C"
