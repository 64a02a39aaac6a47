#include "session/provider_resolution.h"

#include <atomic>

#include "base/ca_context.h"
#include "base/ca_image.h"
#include "log/host_log.h"

namespace {

constexpr const char* kPreferredProvider = "Zelmar_OES";
constexpr const char* kPreferredSdk = "Zelmar_SDK";
constexpr const char* kPreferredPrefix = "Zelmar";
constexpr const char* kUnusableName = "Default";

// Set at start-up and read afterwards from any thread.
std::atomic<OESPluginGlobalData*> g_globalData{nullptr};

// A provider the default rules can use: one that exists and is not the
// placeholder named "Default".
bool Usable(CRF_OESPlugin* provider) { return provider != nullptr && provider->GetName() != kUnusableName; }

}  // namespace

OESPluginGlobalData::OESPluginGlobalData() : m_plugins(new CRF_OESPlugins()) {
  m_plugins->m_logCallback = oesplugin::WrapperLogCallback;
  m_plugins->m_imageCheckCallback = oesplugin::ImageCheckCallback;
}

OESPluginGlobalData::~OESPluginGlobalData() {
  delete m_plugins;
  m_plugins = nullptr;
}

void OESPluginGlobalData::SetPluginPath(const char* path, const char* name) {
  if (path == nullptr || *path == '\0' || name == nullptr || *name == '\0') return;
  m_plugins->SetOESPluginPath(path);
}

bool OESPluginGlobalData::InitPlugins(bool remote, const std::string& port, const std::string& service,
                                      const std::string& logDirectory) {
  return m_plugins->Init(remote, port, service, logDirectory);
}

void OESPluginGlobalData::LoadPluginNames() {
  CCA_MutexLock lock(m_namesLock);
  if (m_loaded.load(std::memory_order_relaxed)) return;
  for (const std::string& name : m_plugins->GetOESPlugins()) m_names.Add(CCA_String(name.c_str()));
  m_loaded.store(true, std::memory_order_release);
}

CRF_OESPlugin* OESPluginGlobalData::GetPlugin(const char* name) {
  if (!IsLoaded()) LoadPluginNames();
  return m_plugins->GetOESPlugin(name != nullptr ? std::string(name) : std::string());
}

CCA_ObjArrayTemplate<CCA_String> OESPluginGlobalData::PluginNames() {
  if (!IsLoaded()) LoadPluginNames();
  return m_names;
}

namespace oesplugin {

OESPluginGlobalData* GlobalData() { return g_globalData.load(std::memory_order_acquire); }

OESPluginGlobalData* ExchangeGlobalData(OESPluginGlobalData* global) {
  return g_globalData.exchange(global, std::memory_order_acq_rel);
}

CRF_OESPlugin* ResolveWithDefaults(OESPluginGlobalData& global, const CCA_String& name, const CCA_String& defaultName) {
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

bool ImageCheckCallback(const unsigned char* data, unsigned int length) {
  if (CCA_Context::Get() == nullptr) return true;
  ICA_StreamReader* reader = ICA_StreamReader::CreateMemoryStreamReader(data, length, 0);
  if (reader == nullptr) return false;
  CCA_Bitmap* bitmap = CA_LoadBitmapFromStream(reader, CA_IMAGE_ANY, nullptr, nullptr, nullptr);
  bool isImage = bitmap != nullptr;
  if (bitmap != nullptr) bitmap->Release();
  reader->Release();
  return isImage;
}

}  // namespace oesplugin
