#include "plugin/plugin.h"

#include <atomic>

#include "base/ca_image.h"
#include "device/oes_device.h"
#include "host/zmapi_config.h"
#include "host/zmapi_logger.h"
#include "plugin/host_log.h"
#include "session/error_codes.h"

using oesplugin::Log;

namespace {

constexpr const char* kPluginName = "oesplugin";
constexpr const char* kDefaultLocalPort = "9001";

// Set at start-up and read afterwards from any thread.
std::atomic<IZMApi_Dev*> g_hostDevice{nullptr};
std::atomic<OESPluginGlobalData*> g_globalData{nullptr};
std::atomic<CCA_Context*> g_createdContext{nullptr};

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

OESPlugin::OESPlugin(IZMApi_Dev* hostDevice) : IZMApiPluginCommon(hostDevice, kPluginName) {
  OESPluginGlobalData* global = new OESPluginGlobalData();
  g_globalData.store(global, std::memory_order_release);

  IZMApiConfig* config = hostDevice->GetConfig();
  if (config == nullptr || config->GetBool("signwrapper/localmode")) return;
  std::string port = config->GetString("signwrapper/localport").c_str();
  std::string logDirectory = config->GetString("signwrapper/logdirectory").c_str();
  if (port.empty()) port = kDefaultLocalPort;
  global->InitPlugins(false, port, std::string(), logDirectory);
}

OESPlugin::~OESPlugin() {
  delete g_globalData.exchange(nullptr, std::memory_order_acq_rel);
}

ZMErrorCode OESPlugin::RegisterInterfaces() {
  OESPlugin_OES* device = new OESPlugin_OES();
  ZMErrorCode result = RegisterInterface(device);
  if (ZMIsError(result)) delete device;
  return result;
}

namespace oesplugin {

OESPluginGlobalData* GlobalData() { return g_globalData.load(std::memory_order_acquire); }

CCA_Context* CreatedContext() { return g_createdContext.load(std::memory_order_acquire); }

int InitPlugin(IZMApi_Dev* hostDevice, IZMApiPlugin** plugin) noexcept {
  try {
    g_hostDevice.store(hostDevice, std::memory_order_release);
    SetLogger(hostDevice != nullptr ? hostDevice->GetLogger() : nullptr);
    Log().LogDebug("%s, %s", "ZMInitPlugin", kPluginName);
    if (hostDevice == nullptr || plugin == nullptr) return kHostInvalidArgs;

    if (CCA_Context::Get() == nullptr) {
      CCA_Context::Create();
      g_createdContext.store(CCA_Context::Get(), std::memory_order_release);
    }
    OESPlugin* created = new OESPlugin(hostDevice);
    ZMErrorCode result = created->RegisterInterfaces();
    if (ZMIsError(result)) {
      created->UnregisterAllInterface();
      delete created;
      return result;
    }
    *plugin = created;
    return 0;
  } catch (...) {
    Log().LogError("%s", "ZMInitPlugin failed");
    return kHostFailure;
  }
}

void UninitPlugin(IZMApiPlugin* plugin) noexcept {
  try {
    Log().LogDebug("%s, %s", "ZMUninitPlugin", kPluginName);
    if (plugin != nullptr) {
      plugin->UnregisterAllInterface();
      delete plugin;
    }
    if (g_createdContext.exchange(nullptr, std::memory_order_acq_rel) != nullptr) CCA_Context::Destroy();
  } catch (...) {
    Log().LogError("%s", "ZMUninitPlugin failed");
  }
}

void WrapperLogCallback(unsigned int level, const std::string& message) {
  if (!HasLogger()) return;
  IZMApiLogger& logger = Log();
  switch (level) {
    case 0:
      logger.LogError("%s", message.c_str());
      break;
    case 1:
      logger.LogWarning("%s", message.c_str());
      break;
    case 3:
      logger.LogDebug("%s", message.c_str());
      break;
    default:
      logger.LogInfo("%s", message.c_str());
      break;
  }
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
