// Which providers exist, and which one a name resolves to.
#include <stdexcept>
#include <string>

#include "device/oes_device.h"
#include "plugin/host_log.h"
#include "plugin/plugin.h"
#include "session/call_frame.h"
#include "session/error_codes.h"
#include "session/string_convert.h"
#include "utility/zmjson.h"

using oesplugin::Log;

namespace {

constexpr const char* kPreferredProvider = "Zelmar_OES";
constexpr const char* kPreferredSdk = "Zelmar_SDK";
constexpr const char* kPreferredPrefix = "Zelmar";
constexpr const char* kUnusableName = "Default";

// A provider the default rules can use: one that exists and is not the
// placeholder named "Default".
bool Usable(CRF_OESPlugin* provider) { return provider != nullptr && provider->GetName() != kUnusableName; }

OESPluginGlobalData& Global() {
  OESPluginGlobalData* global = oesplugin::GlobalData();
  if (global == nullptr) throw std::logic_error("the plug-in is not initialised");
  return *global;
}

}  // namespace

bool OESPlugin_OES::OES_Init(IZMApiContext* context, OESPLUGIN_HANDLE provider, ZMSharedPtr<ZMJson> options) {
  static constexpr oesplugin::OpSpec kSpec{"OESPlugin_OES::OES_Init", 0};
  return oesplugin::Forward(*this, kSpec, context, provider, nullptr, false, [&](oesplugin::CallFrame& frame) {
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
    CCA_String json = BuildErrorJson(-1, "Not find OES Plugins list", "GetOESPlugins");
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
  OESPluginGlobalData& global = Global();
  CCA_ObjArrayTemplate<CCA_String> names = global.PluginNames();
  for (int i = 0; i < names.GetSize(); ++i) {
    if (names[i].CompareNoCase(name) == 0) {
      Log().Log(ZMLOG_TRACE, "OFDSign_Sign::GetOESPlugin OESName = %s", name.c_str());
      return global.GetPlugin(name.c_str());
    }
  }
  if (!defaultName.IsEmpty()) {
    Log().Log(ZMLOG_TRACE, "OFDSign_Sign::GetOESPlugin OESName = %s", defaultName.c_str());
    return global.GetPlugin(defaultName.c_str());
  }

  CRF_OESPlugin* candidate = global.GetPlugin(kPreferredProvider);
  if (!Usable(candidate)) candidate = global.GetPlugin(kPreferredSdk);
  if (!Usable(candidate)) {
    // The first name of the preferred maker, else the last usable name.
    for (int i = 0; i < names.GetSize(); ++i) {
      const CCA_String& entry = names[i];
      int separator = entry.Find('_');
      if (separator > 0 && entry.Left(separator) == kPreferredPrefix) {
        candidate = global.GetPlugin(entry.c_str());
        break;
      }
      if (entry != kUnusableName) candidate = global.GetPlugin(entry.c_str());
    }
  }
  std::string chosen = candidate != nullptr ? candidate->GetName() : std::string();
  Log().Log(ZMLOG_TRACE, "%s OESName = %s", "OESPlugin_OES::_GetOESPlugin", chosen.c_str());
  return candidate;
}
