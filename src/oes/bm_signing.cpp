// BM signing and verifying, and the sign state. Unlike Sign and Verify these
// hand the provider's own code back to the host; -1 means the plug-in
// refused the call (or the login it asked for failed).
#include <string>

#include "device/oes_device.h"
#include "device/operation_table.h"
#include "oes/signing_steps.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Forward;
namespace op = oesplugin::op;

namespace {

constexpr int kRefused = -1;
constexpr int kSignBMInputCount = 6;

}  // namespace

int OESPlugin_OES::SignBM(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                          const CCA_String* inputs, CCA_String& signedValue) {
  return Forward(*this, op::kSignBM, context, provider, session, kRefused, [&](CallFrame& frame) {
    return SignWithRecord(frame, &CRF_OESPlugin::SignBM, inputs, kSignBMInputCount, signedValue).value_or(kRefused);
  });
}

int OESPlugin_OES::VerifyBM(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                            const VerifyBMInfo* info) {
  return Forward(*this, op::kVerifyBM, context, provider, session, kRefused, [&](CallFrame& frame) {
    if (!frame.CheckOut(info)) return kRefused;
    auto value = [&](int n) -> const std::string& { return oesplugin::ToBytes(info->value[n - 1]); };
    return VerifyWithRecord(frame, &CRF_OESPlugin::VerifyBM, oesplugin::kVerifyBMFields, value, info->flag != 0)
        .value_or(kRefused);
  });
}

int OESPlugin_OES::SetSignState(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                const CCA_String& state) {
  return Forward(*this, op::kSetSignState, context, provider, session, kRefused, [&](CallFrame& frame) {
    // The state is text: only the bytes before a zero byte count.
    const std::string text = oesplugin::ToText(state);
    return CallAndReport(frame, [&] { return frame.provider().SetSignState(session, text); }).value_or(kRefused);
  });
}
