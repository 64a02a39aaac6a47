// The bodies the two C sets share, on a session already resolved and
// locked: argument conversion, the operation, the outputs. Each answers a
// Status whose code the export returns.
#pragma once

#include "component.h"

namespace softoes {
namespace component {

Status ProviderInfo(unsigned char* name, int* nameLen, unsigned char* company, int* companyLen,
                    unsigned char* version, int* versionLen, unsigned char* extend, int* extendLen);
Status SealList(unsigned char* list, int* listLen);
Status SealData(unsigned char* id, int idLen, unsigned char* seal, int* sealLen);
Status CertList(unsigned char* list, int* listLen);
Status CertById(unsigned char* id, int idLen, unsigned char* cert, int* certLen);
// The picture of a seal given by ID (`byId`) or by its data, or of the seal
// inside a signed value. `type` may be null (the V2 set has none).
enum class PictureSource { kSealId, kSealData, kSignedValue };
Status Picture(PictureSource source, unsigned char* input, int inputLen, unsigned char* image, int* imageLen,
               unsigned char* type, int* typeLen, int* width, int* height);
Status SignMethod(unsigned char* method, int* methodLen);
Status DigestMethod(unsigned char* method, int* methodLen);
Status DateTime(Session& session, unsigned char* time, int* timeLen);
Status Digest(unsigned char* data, int dataLen, unsigned char* method, int methodLen, unsigned char* digest,
              int* digestLen);
Status Sign(Session& session, unsigned char* sealId, int sealIdLen, unsigned char* docProperty, int docPropertyLen,
            unsigned char* digest, int digestLen, unsigned char* value, int* valueLen);
// Sign (a seal ID) and RawSign (`raw`: a certificate ID) share their shape.
Status SignAny(Session& session, bool raw, unsigned char* id, int idLen, unsigned char* docProperty, int docPropertyLen,
               unsigned char* digest, int digestLen, unsigned char* value, int* valueLen);
Status Verify(Session& session, unsigned char* digest, int digestLen, unsigned char* value, int valueLen);
Status TimeStamp(Session& session, unsigned char* content, int contentLen, unsigned char* token, int* tokenLen);
Status ErrMessage(Session& session, unsigned long code, unsigned char* message, int* messageLen);
Status Login(Session& session, unsigned char* pin, int pinLen);

// Status from the code of an output write.
inline Status Code(unsigned long code) { return Status{code, std::string()}; }

// Runs a body on a session: exceptions become SOFTOES_ERR_INTERNAL, the
// session's mutex is held throughout, a failure is kept for GetErrMessage.
// GetErrMessage itself keeps nothing (`keep` false), so that its own length
// query does not replace the failure it is asked about.
template <typename Body>
unsigned long RunOn(const std::shared_ptr<Session>& session, Body body, bool keep = true) {
  try {
    if (!session) return SOFTOES_ERR_SESSION;
    std::lock_guard<std::mutex> lock(session->mutex);
    Status status = body(*session);
    if (!status.ok() && keep) session->last = status;
    return status.code;
  } catch (...) {
    return SOFTOES_ERR_INTERNAL;
  }
}

// The same for the calls that need no session.
template <typename Body>
unsigned long RunFree(Body body) {
  try {
    return body().code;
  } catch (...) {
    return SOFTOES_ERR_INTERNAL;
  }
}

}  // namespace component
}  // namespace softoes
