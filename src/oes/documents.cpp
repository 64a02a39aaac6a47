// Document-level requests passed to the provider: environment, seal
// cancellation, signature protection, print check and document registration.
#include <optional>
#include <string>

#include "device/oes_device.h"
#include "device/operation_table.h"
#include "log/host_log.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Forward;
using oesplugin::Log;
using oesplugin::ToBytes;
namespace op = oesplugin::op;

bool OESPlugin_OES::PrintCheck(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                               const CCA_String& text, int value) {
  return Forward(*this, op::kPrintCheck, context, provider, session, false, [&](CallFrame& frame) {
    // The provider may write to the value; that stays with this call.
    int ownValue = value;
    const std::string& bytes = ToBytes(text);
    return frame.Succeeded(frame.Call([&] { return frame.provider().PrintCheck(session, bytes, ownValue); }));
  });
}

bool OESPlugin_OES::RegisterDoc(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                const CCA_String& text1, const CCA_String& text2, const CCA_String& text3,
                                const CCA_String& text4, const CCA_String& text5) {
  return Forward(*this, op::kRegisterDoc, context, provider, session, false, [&](CallFrame& frame) {
    return frame.Succeeded(frame.Call([&] {
      return frame.provider().RegisterDoc(session, ToBytes(text1), ToBytes(text2), ToBytes(text3), ToBytes(text4),
                                          ToBytes(text5));
    }));
  });
}

bool OESPlugin_OES::OES_SetOesEnv(IZMApiContext* context, OESPLUGIN_HANDLE provider, const void* data, int length) {
  // The provider's environment belongs to no session.
  return Forward(*this, op::kOES_SetOesEnv, context, provider, nullptr, false, [&](CallFrame& frame) {
    if (!frame.CheckBlock(data, length)) return false;
    const std::string env = oesplugin::BlockToBytes(data, length);
    return frame.Succeeded(frame.Call([&] { return frame.provider().OES_SetOesEnv(env); }));
  });
}

bool OESPlugin_OES::OES_CancelSeal(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                   const void* data, int length) {
  return Forward(*this, op::kOES_CancelSeal, context, provider, session, false, [&](CallFrame& frame) {
    if (!frame.CheckBlock(data, length)) return false;
    const std::string bytes = oesplugin::BlockToBytes(data, length);
    return frame.Succeeded(frame.Call([&] { return frame.provider().OES_CancelSeal(session, bytes); }));
  });
}

bool OESPlugin_OES::OES_ProtectSign(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                    const CCA_String& first, const CCA_String& second, int flag,
                                    const CCA_String& third) {
  return Forward(*this, op::kOES_ProtectSign, context, provider, session, false, [&](CallFrame& frame) {
    return frame.Succeeded(frame.Call([&] {
      return frame.provider().OES_ProtectSign(session, ToBytes(first), ToBytes(second), flag, ToBytes(third));
    }));
  });
}

bool OESPlugin_OES::IsExistOES_ProtectSign(IZMApiContext*, OESPLUGIN_HANDLE) {
  Log().LogDebug("OESPlugin_OES::IsExistOES_ProtectSign");
  return true;
}
