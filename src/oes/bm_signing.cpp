// BM signing and verifying, and the sign state. Unlike Sign and Verify these
// hand the provider's own code back to the host; -1 means the plug-in
// refused the call (or the login it asked for failed).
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

constexpr OpSpec kSignBM{"OESPlugin_OES::SignBM", 55, Exchange::kBefore, true};
constexpr OpSpec kVerifyBM{"OESPlugin_OES::VerifyBM", 56};
// No entry of its own: reports as "VerifyBM".
constexpr OpSpec kSetSignState{"OESPlugin_OES::SetSignState", 56};

constexpr int kRefused = -1;
constexpr int kSignBMInputCount = 6;

}  // namespace

int OESPlugin_OES::SignBM(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                          const CCA_String* inputs, CCA_String& signedValue) {
  return Forward(*this, kSignBM, context, provider, session, kRefused, [&](CallFrame& frame) {
    return SignWithRecord(frame, &CRF_OESPlugin::SignBM, inputs, kSignBMInputCount, signedValue).value_or(kRefused);
  });
}

int OESPlugin_OES::VerifyBM(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                            const VerifyBMInfo* info) {
  return Forward(*this, kVerifyBM, context, provider, session, kRefused, [&](CallFrame& frame) {
    if (!frame.CheckOut(info)) return kRefused;
    auto value = [&](int n) -> const std::string& { return oesplugin::ToBytes(info->value[n - 1]); };
    return VerifyWithRecord(frame, &CRF_OESPlugin::VerifyBM, oesplugin::kVerifyBMFields, value, info->flag != 0)
        .value_or(kRefused);
  });
}

int OESPlugin_OES::SetSignState(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                const CCA_String& state) {
  return Forward(*this, kSetSignState, context, provider, session, kRefused, [&](CallFrame& frame) {
    // The state is text: only the bytes before a zero byte count.
    const std::string text = oesplugin::ToText(state);
    return CallAndReport(frame, [&] { return frame.provider().SetSignState(session, text); }).value_or(kRefused);
  });
}
