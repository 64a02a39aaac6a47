// The callback, explicit login and logout, and the host's own
// extended-parameter exchange.
#include "device/oes_device.h"
#include "device/operation_table.h"
#include "log/host_log.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Forward;
using oesplugin::Log;
namespace op = oesplugin::op;

void OESPlugin_OES::SetOESCallback(IZMApiContext* context, OESCallback* callback) {
  if (context == nullptr) {
    Log().LogError("IZMApiContext is NULL");
    return;
  }
  m_callback.store(callback, std::memory_order_release);
}

bool OESPlugin_OES::IsNeedLogout(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return Forward(*this, op::kIsNeedLogout, context, provider, nullptr, false, [](CallFrame&) { return false; });
}

void OESPlugin_OES::SetHandler(IZMApiContext*, OESPLUGIN_HANDLE, void*) { Log().LogDebug("OESPlugin_OES::SetHandler"); }

int OESPlugin_OES::Login(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                         const CCA_String& first, const CCA_String& second) {
  return Forward(*this, op::kLogin, context, provider, session, -1, [&](CallFrame& frame) {
    const oesplugin::SecretBytes firstText(oesplugin::ToBytes(first));
    const oesplugin::SecretBytes secondText(oesplugin::ToBytes(second));
    std::optional<int> result =
        frame.Call([&] { return frame.provider().Login(session, firstText.Reveal(), secondText.Reveal()); });
    return frame.ReturnCode(*result);
  });
}

int OESPlugin_OES::Logout(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session) {
  return Forward(*this, op::kLogout, context, provider, session, -1,
                 [&](CallFrame& frame) { return frame.ReturnCode(frame.provider().Logout(session)); });
}

int OESPlugin_OES::GetParamNameList(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                    CCA_String& names) {
  return Forward(*this, op::kGetParamNameList, context, provider, session, -1, [&](CallFrame& frame) {
    std::string list;
    int result = frame.provider().GetParamNameList(session, list);
    if (result == 0) names = oesplugin::FromBytes(std::move(list));
    return frame.ReturnCode(result);
  });
}

int OESPlugin_OES::SetExtendParam(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                  const CCA_String& names, const CCA_String& values) {
  return Forward(*this, op::kSetExtendParam, context, provider, session, -1, [&](CallFrame& frame) {
    const oesplugin::SecretBytes secretValues(oesplugin::ToBytes(values));
    return frame.ReturnCode(frame.provider().SetExtendParam(session, oesplugin::ToBytes(names), secretValues.Reveal()));
  });
}
