// The provider's store of trusted certificates.
#include <string>
#include <vector>

#include "device/oes_device.h"
#include "device/operation_table.h"
#include "oes/own_session.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Forward;
using oesplugin::FromBytes;
using oesplugin::kHostInvalidArgs;
using oesplugin::ToBytes;
namespace op = oesplugin::op;

namespace {

constexpr int kFailed = -1;

// Refuses the operation with 0x2000002 and `text`.
int Refuse(CallFrame& frame, const char* text) {
  frame.context().SetError(kHostInvalidArgs, text);
  return kFailed;
}

std::vector<std::string> ToVector(const CCA_StringArray& list) {
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(list.GetSize()));
  for (int i = 0; i < list.GetSize(); ++i) items.push_back(ToBytes(list[i]));
  return items;
}

}  // namespace

int OESPlugin_OES::ImportTrustCert(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                   CCA_StringArray* certPaths, int trustSourceType) {
  return Forward(*this, op::kImportTrustCert, context, provider, session, kFailed, [&](CallFrame& frame) {
    if (!frame.CheckOut(certPaths)) return kFailed;
    if (certPaths->IsEmpty()) return Refuse(frame, "CertPath list is empty!");
    if (trustSourceType != 2 && trustSourceType != 3) return Refuse(frame, "Certificate trust source type error!");
    const std::vector<std::string> paths = ToVector(*certPaths);
    CCA_MutexLock trust(m_trustLock);
    return frame.ReturnCode(frame.provider().ImportTrustCert(session, paths, trustSourceType));
  });
}

int OESPlugin_OES::DeleteTrustCert(IZMApiContext* context, OESPLUGIN_HANDLE provider, CCA_StringArray* certs) {
  return Forward(*this, op::kDeleteTrustCert, context, provider, nullptr, kFailed, [&](CallFrame& frame) {
    if (!frame.CheckOut(certs)) return kFailed;
    if (certs->IsEmpty()) return Refuse(frame, "Cert list is empty!");
    const std::vector<std::string> items = ToVector(*certs);
    CCA_MutexLock trust(m_trustLock);  // released after the session is closed
    oesplugin::OwnSession own(frame.provider());
    int result = frame.provider().DeleteTrustCert(own.get(), items);
    if (result != 0) ReportOESError(&frame.context(), frame.handle(), own.get(), result, op::kDeleteTrustCert.entry);
    return result;
  });
}

bool OESPlugin_OES::QueryTrustCert(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                   const CCA_String& cert) {
  return Forward(*this, op::kQueryTrustCert, context, provider, session, false,
                 [&](CallFrame& frame) { return frame.provider().QueryTrustCert(session, ToBytes(cert)); });
}

int OESPlugin_OES::GetTrustCertChains(IZMApiContext* context, OESPLUGIN_HANDLE provider, StringIntArray* chains) {
  // The provider keeps its chains outside any session: session 0 throughout.
  return Forward(*this, op::kGetTrustCertChains, context, provider, nullptr, kFailed, [&](CallFrame& frame) {
    if (!frame.CheckOut(chains)) return kFailed;
    ProviderTrustChainList entries;
    int result = frame.provider().GetTrustCertChains(nullptr, entries);
    if (result != 0) return frame.ReturnCode(result);
    for (auto& entry : entries) chains->Add(StringInt{FromBytes(std::move(entry.first)), entry.second});
    return 0;
  });
}

bool OESPlugin_OES::GetTrustCertFromStore(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                          CCA_StringArray* certs) {
  return Forward(*this, op::kGetTrustCertFromStore, context, provider, session, false, [&](CallFrame& frame) {
    if (!frame.CheckOut(certs)) return false;
    std::vector<std::string> found;
    if (!frame.provider().GetTrustCertFromStore(session, found)) return false;
    for (std::string& cert : found) certs->Add(FromBytes(std::move(cert)));
    return true;
  });
}

int OESPlugin_OES::UpdateTrustCertChains(IZMApiContext* context, OESPLUGIN_HANDLE provider, int first, int second) {
  return Forward(*this, op::kUpdateTrustCertChains, context, provider, nullptr, kFailed, [&](CallFrame& frame) {
    if (first < 0 || second < 0) return Refuse(frame, "Invalid parameters!");
    return frame.ReturnCode(frame.provider().UpdateTrustCertChains(nullptr, first, second));
  });
}
