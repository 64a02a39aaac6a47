// The V2 set: no session handles, so every call runs on the component's one
// V2 session; OES_Login and OES_Logout (outside the published set) let a V2
// host log in. The V2 sign method, sign time and seal data inputs are
// accepted but not used: the component signs SM2 with SM3 at its own time,
// and verifies the seal embedded in the signed value.
#include "calls.h"
#include "oes/oes_api.h"
#include "outputs.h"

using namespace softoes;
using namespace softoes::component;

namespace {

// Hands out a reference to the component's own shared_ptr. Since there is only this one session,
// its state is common to all callers of this set: unlocked keys, the pending identity, the
// announced time, the cached signature and the last failure.
const std::shared_ptr<Session>& V2() { return Component::Get().V2Session(); }

}  // namespace

extern "C" {

OES_API int OES_CALL OES_GetProviderInfo(unsigned char* name, int* nameLen, unsigned char* company, int* companyLen,
                                         unsigned char* version, int* versionLen, unsigned char* extend,
                                         int* extendLen) {
  // Goes through RunFree because the answer needs no session.
  return static_cast<int>(RunFree(
      [&] { return ProviderInfo(name, nameLen, company, companyLen, version, versionLen, extend, extendLen); }));
}

OES_API int OES_CALL OES_GetSealList(unsigned char* sealList, int* sealListLen) {
  // The session goes unnamed because the list does not depend on it, but the call still takes its
  // turn on V2.
  return static_cast<int>(RunOn(V2(), [&](Session&) { return SealList(sealList, sealListLen); }));
}

OES_API int OES_CALL OES_GetSeal(unsigned char* sealId, int sealIdLen, unsigned char* sealData, int* sealDataLen) {
  return static_cast<int>(
      RunOn(V2(), [&](Session&) { return SealData(sealId, sealIdLen, sealData, sealDataLen); }));
}

OES_API int OES_CALL OES_GetSealInfo(unsigned char* sealData, int sealDataLen, unsigned char* sealId,
                                     int* sealIdLen, unsigned char* version, int* versionLen,
                                     unsigned char* venderId, int* venderIdLen, unsigned char* sealType,
                                     int* sealTypeLen, unsigned char* sealName, int* sealNameLen,
                                     unsigned char* certInfo, int* certInfoLen, unsigned char* validStart,
                                     int* validStartLen, unsigned char* validEnd, int* validEndLen,
                                     unsigned char* signedDate, int* signedDateLen, unsigned char* signerName,
                                     int* signerNameLen, unsigned char* signMethod, int* signMethodLen) {
  // Works only on the seal bytes passed in, so the seal need not be in the store.
  return static_cast<int>(RunOn(V2(), [&](Session&) {
    Bytes data;
    // Missing or empty data is an argument error; the damaged-seal code is left for bytes that are
    // present but do not parse.
    if (!ReadInput(sealData, sealDataLen, &data) || data.empty()) return Failure(SOFTOES_ERR_ARGUMENT);
    std::string why;
    std::optional<SesSeal> seal = ParseSeal(data, &why);
    if (!seal) return Failure(SOFTOES_ERR_SEAL_DAMAGED, why);
    const SealFields f = FieldsOf(*seal);
    // All eleven outputs go into one WriteOutputs call, so the caller gets a single code for the
    // whole set. Each value must stay beside its own buffer: signedDate carries the seal's
    // creation date, and signerName and signMethod describe the seal's maker, not a document
    // signer.
    return Code(WriteOutputs(
        {Output(sealId, sealIdLen, f.id), Output(version, versionLen, f.version),
         Output(venderId, venderIdLen, f.vendor), Output(sealType, sealTypeLen, f.type),
         Output(sealName, sealNameLen, f.name), Output(certInfo, certInfoLen, f.certList),
         Output(validStart, validStartLen, f.validStart), Output(validEnd, validEndLen, f.validEnd),
         Output(signedDate, signedDateLen, f.createDate), Output(signerName, signerNameLen, f.makerName),
         Output(signMethod, signMethodLen, f.makerMethod)}));
  }));
}

OES_API int OES_CALL OES_GetSignMethod(unsigned char* signMethod, int* signMethodLen) {
  return static_cast<int>(RunOn(V2(), [&](Session&) { return SignMethod(signMethod, signMethodLen); }));
}

OES_API int OES_CALL OES_GetSignDateTime(unsigned char* signDateTime, int* signDateTimeLen) {
  // Needs the session because the time answered is kept there, and the next Sign uses it while it
  // is fresh.
  return static_cast<int>(RunOn(V2(), [&](Session& s) { return DateTime(s, signDateTime, signDateTimeLen); }));
}

OES_API int OES_CALL OES_GetDigestMethod(unsigned char* digestMethod, int* digestMethodLen) {
  return static_cast<int>(RunOn(V2(), [&](Session&) { return DigestMethod(digestMethod, digestMethodLen); }));
}

OES_API unsigned long OES_CALL OES_Digest(unsigned char* data, int dataLen, unsigned char* digestMethod,
                                          int digestMethodLen, unsigned char* digestValue, int* digestValueLen) {
  return RunOn(V2(), [&](Session&) {
    return Digest(data, dataLen, digestMethod, digestMethodLen, digestValue, digestValueLen);
  });
}

OES_API unsigned long OES_CALL OES_Sign(unsigned char* sealId, int sealIdLen, unsigned char* docProperty,
                                        int docPropertyLen, unsigned char* digestData, int digestDataLen,
                                        unsigned char*, int, unsigned char*, int, unsigned char* signValue,
                                        int* signValueLen) {
  return RunOn(V2(), [&](Session& s) {
    // The false selects signing by seal ID rather than by certificate ID. A length query leaves
    // its signature in the session, and the next call with the same seal ID, property and digest
    // receives it. A Sign with other inputs in between, even from another thread, clears it, and
    // the signature is then made anew.
    return SignAny(s, false, sealId, sealIdLen, docProperty, docPropertyLen, digestData, digestDataLen, signValue,
                   signValueLen);
  });
}

OES_API unsigned long OES_CALL OES_Verify(unsigned char*, int, unsigned char*, int, unsigned char* digestData,
                                          int digestDataLen, unsigned char*, int, unsigned char*, int,
                                          unsigned char* signValue, int signValueLen, int) {
  // The outcome rests on the digest and the signed value; the nine unnamed parameters have no
  // influence.
  return RunOn(V2(), [&](Session& s) { return Verify(s, digestData, digestDataLen, signValue, signValueLen); });
}

OES_API int OES_CALL OES_GetErrMessage(unsigned long errCode, unsigned char* errMessage, int* errMessageLen) {
  // Many functions here return their code as int. If a host widens one with the top bit set to a
  // 64-bit unsigned long, 0x80000001 arrives as 0xFFFFFFFF80000001, hence OES_CODE32 before the
  // lookup. The session supplies the detail of its last failure.
  return static_cast<int>(RunOn(
      V2(), [&](Session& s) { return ErrMessage(s, OES_CODE32(errCode), errMessage, errMessageLen); }, false));
}

OES_API int OES_CALL OES_GetSealImage(unsigned char* sealData, int sealDataLen, int, unsigned char* sealImage,
                                      int* sealImageLen, int* sealWidth, int* sealHeight) {
  return static_cast<int>(RunOn(V2(), [&](Session&) {
    // The nulls fill two arguments for which this prototype has no parameters.
    return Picture(PictureSource::kSealData, sealData, sealDataLen, sealImage, sealImageLen, nullptr, nullptr,
                   sealWidth, sealHeight);
  }));
}

OES_API int OES_CALL OES_GetSignImage(unsigned char* signValue, int signValueLen, int, unsigned char* signImage,
                                      int* signImageLen, int* signWidth, int* signHeight) {
  return static_cast<int>(RunOn(V2(), [&](Session&) {
    // Differs from OES_GetSealImage only in the source, which says that the bytes are a signed
    // value, not a bare seal.
    return Picture(PictureSource::kSignedValue, signValue, signValueLen, signImage, signImageLen, nullptr, nullptr,
                   signWidth, signHeight);
  }));
}

OES_API int OES_CALL OES_Login(unsigned char* pin, int pinLen) {
  // Unlocks the identity for which the last Sign wanted a PIN, so the order is Sign, Login, then
  // Sign again. The key stays unlocked for later calls until OES_Logout.
  return static_cast<int>(RunOn(V2(), [&](Session& s) { return Login(s, pin, pinLen); }));
}

OES_API int OES_CALL OES_Logout(void) {
  // Runs under the session's lock because signing works with plain pointers to keys the session
  // owns; dropping them during a Sign would leave it with a freed key. Logout returns nothing, so
  // an empty Status is reported.
  return static_cast<int>(RunOn(V2(), [&](Session& s) {
    Component::Get().Logout(s);
    return Status();
  }));
}

}  // extern "C"
