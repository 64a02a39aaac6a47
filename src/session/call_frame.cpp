// The frame's steps: the extended-parameter exchange, the login, and the two
// error reporters.
#include "session/call_frame.h"

#include <string>

#include "session/string_convert.h"
#include "utility/zmjson.h"

using oesplugin::Log;

namespace {

constexpr const char* kWarningFormat = "errcode: %d, errormsg: %s";

}  // namespace

bool OESPlugin_OES::_CallbackSetExtendParam(IZMApiContext* context, OESPLUGIN_HANDLE provider,
                                            OESSESSION_HANDLE session, int entry) {
  Log().LogDebug("OESPlugin_OES::_CallbackSetExtendParam");
  OESCallback* callback = InstalledCallback();
  // Without a callback only the warning is written; nothing is built for it.
  if (callback == nullptr) {
    Log().LogWarning(kWarningFormat, oesplugin::kHostFailure, "CRF_OESPlugin::SetExtendParam requires SetExtendParam");
    return false;
  }
  CRF_OESPlugin* plugin = static_cast<CRF_OESPlugin*>(provider);
  std::string names;
  if (plugin->GetParamNameList(session, names) != 0) {
    Log().LogWarning(kWarningFormat, oesplugin::kHostFailure, "CRF_OESPlugin::GetParamNameList Failed");
    return false;
  }
  CCA_String value;
  if (callback->GetExtendParam(FunctionName(entry), oesplugin::FromText(names), value) != 0) {
    Log().LogWarning(kWarningFormat, oesplugin::kHostFailure, "OESCallback::GetExtendParam Failed");
    return false;
  }
  const oesplugin::SecretBytes values(value.Bytes());
  if (plugin->SetExtendParam(session, names, values.Reveal()) != 0) {
    context->SetError(oesplugin::kHostFailure, "CRF_OESPlugin::SetExtendParam Failed");
    return false;
  }
  return true;
}

bool OESPlugin_OES::_Login(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session) {
  OESCallback* callback = InstalledCallback();
  if (callback == nullptr) {
    context->SetError(oesplugin::kHostFailure, "CRF_OESPlugin::GetSealList requires login");
    return false;
  }
  if (callback->CallbackLogin(context, provider, session) != 0) {
    context->SetError(oesplugin::kHostFailure, "OESPlugin_OES::_Login  CallbackLogin failed");
    return false;
  }
  return true;
}

bool OESPlugin_OES::ReportOESError(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                   int code, int entry) {
  CCA_String function = FunctionName(entry);
  CCA_String message;
  if (provider != nullptr) {
    message = oesplugin::FromBytes(
        static_cast<CRF_OESPlugin*>(provider)->GetErrMessage(session, code, oesplugin::ToText(function)));
  }
  context->SetError(oesplugin::HostCodeForProvider(code), message.c_str());
  context->SetOESError(code, message);
  return false;
}

bool OESPlugin_OES::SetOESErrorJsonString(IZMApiContext* context, OESPLUGIN_HANDLE provider,
                                          OESSESSION_HANDLE session, int code, const CCA_String& function) {
  if (context == nullptr) return false;
  if (provider == nullptr) {
    context->SetError(oesplugin::kHostFailure, "");
    return false;
  }
  CCA_String message = oesplugin::FromBytes(
      static_cast<CRF_OESPlugin*>(provider)->GetErrMessage(session, code, oesplugin::ToText(function)));
  if (message.IsEmpty()) {
    context->SetError(oesplugin::kHostFailure, "");
    return false;
  }
  CCA_String json = BuildErrorJson(code, message, function);
  Log().LogError("%s fun(%s), ErrorCode(%d), ErrorMsg:%s", "OESPlugin_OES::SetOESErrorJsonString", function.c_str(),
                 code, json.c_str());
  context->SetError(oesplugin::HostCodeForProviderJson(code), json.c_str());
  context->SetOESError(code, message);
  return false;
}

CCA_String OESPlugin_OES::BuildErrorJson(int code, const CCA_String& message, const CCA_String& function) {
  ZMSharedPtr<ZMJson> json = ZMJsonFactory::ParseJsonString("{}", -1);
  if (!json) json = std::make_shared<ZMJson>();
  json->SetString("Func", oesplugin::ToText(function));
  json->SetInt("ErrCode", code);
  json->SetString("Msg", oesplugin::ToText(message));
  return oesplugin::FromBytes(ZMJsonFactory::BuildJsonString(json));
}

namespace oesplugin {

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
