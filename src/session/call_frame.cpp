// The frame's steps on the device it reaches through FrameDevice: the
// extended-parameter exchange, the login, and the two error reporters.
#include "session/call_frame.h"

#include <string>

#include "session/string_convert.h"
#include "utility/zmjson.h"

namespace oesplugin {
namespace {

constexpr const char* kWarningFormat = "errcode: %d, errormsg: %s";

}  // namespace

bool FrameDevice::_CallbackSetExtendParam(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                          int entry) {
  Log().LogDebug("OESPlugin_OES::_CallbackSetExtendParam");
  OESCallback* callback = InstalledCallback();
  // Without a callback only the warning is written; nothing is built for it.
  if (callback == nullptr) {
    Log().LogWarning(kWarningFormat, kHostFailure, "CRF_OESPlugin::SetExtendParam requires SetExtendParam");
    return false;
  }
  CRF_OESPlugin* plugin = static_cast<CRF_OESPlugin*>(provider);
  std::string names;
  if (plugin->GetParamNameList(session, names) != 0) {
    Log().LogWarning(kWarningFormat, kHostFailure, "CRF_OESPlugin::GetParamNameList Failed");
    return false;
  }
  CCA_String value;
  if (callback->GetExtendParam(FunctionName(entry), FromText(names), value) != 0) {
    Log().LogWarning(kWarningFormat, kHostFailure, "OESCallback::GetExtendParam Failed");
    return false;
  }
  const SecretBytes values(value.Bytes());
  if (plugin->SetExtendParam(session, names, values.Reveal()) != 0) {
    context->SetError(kHostFailure, "CRF_OESPlugin::SetExtendParam Failed");
    return false;
  }
  return true;
}

bool FrameDevice::_Login(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session) {
  OESCallback* callback = InstalledCallback();
  if (callback == nullptr) {
    context->SetError(kHostFailure, "CRF_OESPlugin::GetSealList requires login");
    return false;
  }
  if (callback->CallbackLogin(context, provider, session) != 0) {
    context->SetError(kHostFailure, "OESPlugin_OES::_Login  CallbackLogin failed");
    return false;
  }
  return true;
}

bool FrameDevice::ReportOESError(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session, int code,
                                 int entry) {
  CCA_String function = FunctionName(entry);
  CCA_String message;
  if (provider != nullptr) {
    message = FromBytes(static_cast<CRF_OESPlugin*>(provider)->GetErrMessage(session, code, ToText(function)));
  }
  context->SetError(HostCodeForProvider(code), message.c_str());
  context->SetOESError(code, message);
  return false;
}

bool FrameDevice::SetOESErrorJsonString(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                        int code, const CCA_String& function) {
  if (context == nullptr) return false;
  if (provider == nullptr) {
    context->SetError(kHostFailure, "");
    return false;
  }
  CCA_String message = FromBytes(static_cast<CRF_OESPlugin*>(provider)->GetErrMessage(session, code, ToText(function)));
  if (message.IsEmpty()) {
    context->SetError(kHostFailure, "");
    return false;
  }
  CCA_String json = BuildErrorJson(code, message, function);
  Log().LogError("%s fun(%s), ErrorCode(%d), ErrorMsg:%s", "OESPlugin_OES::SetOESErrorJsonString", function.c_str(),
                 code, json.c_str());
  context->SetError(HostCodeForProviderJson(code), json.c_str());
  context->SetOESError(code, message);
  return false;
}

CCA_String FrameDevice::BuildErrorJson(int code, const CCA_String& message, const CCA_String& function) {
  ZMSharedPtr<ZMJson> json = ZMJsonFactory::ParseJsonString("{}", -1);
  if (!json) json = std::make_shared<ZMJson>();
  json->SetString("Func", ToText(function));
  json->SetInt("ErrCode", code);
  json->SetString("Msg", ToText(message));
  return FromBytes(ZMJsonFactory::BuildJsonString(json));
}

void ReportException(IZMApiContext* context, const std::exception_ptr& error) noexcept {
  const char* text = "Unexpected failure";
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    text = "Out of memory";
  } catch (...) {
  }
  Log().LogError("%s", text);
  if (context != nullptr) context->SetError(kHostFailure, text);
}

}  // namespace oesplugin
