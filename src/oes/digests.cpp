// Sign and digest methods, and digests in one call or in steps. The digest
// in steps keeps no state here: the provider holds it under the session and
// the host's value.
#include <string>

#include "device/oes_device.h"
#include "device/operation_table.h"
#include "oes/signing_steps.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Forward;
using oesplugin::OpSpec;
namespace op = oesplugin::op;

namespace {

// Degist_Init and Degist_Update: the host's value and bytes go in, nothing
// comes back.
using DigestFeed = int (CRF_OESPlugin::*)(OESSESSION_HANDLE, int, const std::string&);
bool FeedDigest(OESPlugin_OES& device, const OpSpec& spec, IZMApiContext* context, OESPLUGIN_HANDLE provider,
                OESSESSION_HANDLE session, DigestFeed feed, int value, const CCA_String& input) {
  return Forward(device, spec, context, provider, session, false, [&](CallFrame& frame) {
    const std::string& bytes = oesplugin::ToBytes(input);
    return CallAndReport(frame, [&] { return (frame.provider().*feed)(session, value, bytes); }) == 0;
  });
}

}  // namespace

bool OESPlugin_OES::GetSignMethod(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                  CCA_String& method) {
  return oesplugin::QueryBytes(*this, op::kGetSignMethod, context, provider, session, &CRF_OESPlugin::GetSignMethod,
                               method);
}

bool OESPlugin_OES::GetDigestMethod(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                    CCA_String& method) {
  return oesplugin::QueryBytes(*this, op::kGetDigestMethod, context, provider, session, &CRF_OESPlugin::GetDigestMethod,
                               method);
}

bool OESPlugin_OES::Digest(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                           const CCA_String& first, const CCA_String& second, CCA_String& digest) {
  return Forward(*this, op::kDigest, context, provider, session, false, [&](CallFrame& frame) {
    const std::string& firstBytes = oesplugin::ToBytes(first);
    const std::string& secondBytes = oesplugin::ToBytes(second);
    return CallForBytes(frame, digest, [&](std::string& out) {
             return frame.provider().Digest(session, firstBytes, secondBytes, out);
           }) == 0;
  });
}

bool OESPlugin_OES::Degist_Init(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, int value,
                                const CCA_String& input) {
  return FeedDigest(*this, op::kDegist_Init, context, provider, session, &CRF_OESPlugin::Degist_Init, value, input);
}

bool OESPlugin_OES::Degist_Update(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                  int value, const CCA_String& data) {
  return FeedDigest(*this, op::kDegist_Update, context, provider, session, &CRF_OESPlugin::Degist_Update, value, data);
}

bool OESPlugin_OES::Degist_Final(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                 int value, CCA_String& digest) {
  return Forward(*this, op::kDegist_Final, context, provider, session, false, [&](CallFrame& frame) {
    return CallForBytes(frame, digest,
                        [&](std::string& out) { return frame.provider().Degist_Final(session, value, out); }) == 0;
  });
}
