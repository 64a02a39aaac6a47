// The host's provider operations: initialising one, listing them, and
// resolving a name to one (the rules are the session layer's).
#include <stdexcept>
#include <string>

#include "device/oes_device.h"
#include "device/operation_table.h"
#include "log/host_log.h"
#include "session/call_frame.h"
#include "session/error_codes.h"
#include "session/provider_resolution.h"
#include "utility/zmjson.h"

using oesplugin::Log;
namespace op = oesplugin::op;

namespace {

OESPluginGlobalData& Global() {
  OESPluginGlobalData* global = oesplugin::GlobalData();
  if (global == nullptr) throw std::logic_error("the plug-in is not initialised");
  return *global;
}

}  // namespace

bool OESPlugin_OES::OES_Init(IZMApiContext* context, OESPLUGIN_HANDLE provider, ZMSharedPtr<ZMJson> options) {
  return oesplugin::Forward(*this, op::kOES_Init, context, provider, nullptr, false, [&](oesplugin::CallFrame& frame) {
    std::string text = ZMJsonFactory::BuildJsonString(options);
    Log().LogDebug("OES_Init initJson: %s", text.c_str());
    return frame.provider().OES_Init(text.c_str()) != RF_OES_UNSUPPORTED;
  });
}

void OESPlugin_OES::GetOESPlugins(IZMApiContext* context, CCA_StringArray& names, ZMSharedPtr<ZMJson> options) {
  Log().LogDebug("OESPlugin_OES::GetOESPlugins");
  if (context == nullptr) return;
  try {
    // "Blacklist" is looked up, but no rule for leaving names out is settled:
    // the full list is returned.
    if (options && options->HasMember("Blacklist")) {
      ZMSharedPtr<ZMJson> blacklist = options->GetMember("Blacklist");
      if (blacklist && blacklist->GetType() == ZMJson::kArray) (void)blacklist->GetSize();
    }
    names = Global().PluginNames();
    if (names.GetSize() > 0) {
      m_namesRefreshed.store(true, std::memory_order_release);
      return;
    }
    CCA_String json = BuildErrorJson(-1, "Not find OES Plugins list", FunctionName(rf::kFnGetOESPlugins));
    context->SetError(oesplugin::kHostFailure, json.c_str());
  } catch (...) {
    oesplugin::ReportException(context, std::current_exception());
  }
}

OESPLUGIN_HANDLE OESPlugin_OES::GetOESPlugin(IZMApiContext* context, const CCA_String& name,
                                             ZMSharedPtr<ZMJson> options) {
  Log().LogDebug("OESPlugin_OES::GetOESPlugin");
  if (context == nullptr) {
    Log().LogError("IZMApiContext is NULL");
    return nullptr;
  }
  try {
    CCA_String defaultName;
    bool useDefaults = false;
    if (options) {
      defaultName = options->GetString("DefaultName", std::string()).c_str();
      useDefaults = options->GetBool("DefaultProvider", false);
    }
    if (!m_namesRefreshed.load(std::memory_order_acquire)) {
      if (!Global().IsLoaded()) Global().LoadPluginNames();
      m_namesRefreshed.store(true, std::memory_order_release);
    }
    if (!useDefaults) return Global().GetPlugin(name.c_str());
    return _GetOESPlugin(name, defaultName);
  } catch (...) {
    oesplugin::ReportException(context, std::current_exception());
    return nullptr;
  }
}

CRF_OESPlugin* OESPlugin_OES::_GetOESPlugin(CCA_String name, const CCA_String& defaultName) {
  return oesplugin::ResolveWithDefaults(Global(), name, defaultName);
}
