// Sign and digest methods, and digests in one call or in steps. The digest
// in steps keeps no state here: the provider holds it under the session and
// the host's value.
#include <string>

#include "device/oes_device.h"
#include "oes/signing_steps.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Exchange;
using oesplugin::Forward;
using oesplugin::OpSpec;

namespace {

constexpr OpSpec kGetSignMethod{"OESPlugin_OES::GetSignMethod", 15, Exchange::kAfter512};
constexpr OpSpec kGetDigestMethod{"OESPlugin_OES::GetDigestMethod", 16, Exchange::kAfter512};
// The digest steps have no entry of their own and report as "Digest".
constexpr int kDigestEntry = 17;
constexpr OpSpec kDigest{"OESPlugin_OES::Digest", kDigestEntry};
constexpr OpSpec kDegistInit{"OESPlugin_OES::Degist_Init", kDigestEntry};
constexpr OpSpec kDegistUpdate{"OESPlugin_OES::Degist_Update", kDigestEntry};
constexpr OpSpec kDegistFinal{"OESPlugin_OES::Degist_Final", kDigestEntry};

// Degist_Init and Degist_Update: the host's value and bytes go in, nothing
// comes back.
using DigestFeed = int (CRF_OESPlugin::*)(OESSESSION_HANDLE, int, const std::string&);
bool FeedDigest(OESPlugin_OES& device, const OpSpec& op, IZMApiContext* context, OESPLUGIN_HANDLE provider,
                OESSESSION_HANDLE session, DigestFeed feed, int value, const CCA_String& input) {
  return Forward(device, op, context, provider, session, false, [&](CallFrame& frame) {
    const std::string& bytes = oesplugin::ToBytes(input);
    return CallAndReport(frame, [&] { return (frame.provider().*feed)(session, value, bytes); }) == 0;
  });
}

}  // namespace

bool OESPlugin_OES::GetSignMethod(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                  CCA_String& method) {
  return oesplugin::QueryBytes(*this, kGetSignMethod, context, provider, session, &CRF_OESPlugin::GetSignMethod,
                               method);
}

bool OESPlugin_OES::GetDigestMethod(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                    CCA_String& method) {
  return oesplugin::QueryBytes(*this, kGetDigestMethod, context, provider, session, &CRF_OESPlugin::GetDigestMethod,
                               method);
}

bool OESPlugin_OES::Digest(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                           const CCA_String& first, const CCA_String& second, CCA_String& digest) {
  return Forward(*this, kDigest, context, provider, session, false, [&](CallFrame& frame) {
    const std::string& firstBytes = oesplugin::ToBytes(first);
    const std::string& secondBytes = oesplugin::ToBytes(second);
    return CallForBytes(frame, digest, [&](std::string& out) {
             return frame.provider().Digest(session, firstBytes, secondBytes, out);
           }) == 0;
  });
}

bool OESPlugin_OES::Degist_Init(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                int value, const CCA_String& input) {
  return FeedDigest(*this, kDegistInit, context, provider, session, &CRF_OESPlugin::Degist_Init, value, input);
}

bool OESPlugin_OES::Degist_Update(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                  int value, const CCA_String& data) {
  return FeedDigest(*this, kDegistUpdate, context, provider, session, &CRF_OESPlugin::Degist_Update, value, data);
}

bool OESPlugin_OES::Degist_Final(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                 int value, CCA_String& digest) {
  return Forward(*this, kDegistFinal, context, provider, session, false, [&](CallFrame& frame) {
    return CallForBytes(frame, digest,
                        [&](std::string& out) { return frame.provider().Degist_Final(session, value, out); }) == 0;
  });
}
