#include "plugin/plugin.h"

#include <atomic>
#include <string>

#include "device/oes_device.h"
#include "host/zmapi_config.h"
#include "log/host_log.h"
#include "session/error_codes.h"

using oesplugin::Log;

namespace {

constexpr const char* kPluginName = "oesplugin";
constexpr const char* kDefaultLocalPort = "9001";

// Set at start-up and read afterwards from any thread.
std::atomic<IZMApi_Dev*> g_hostDevice{nullptr};
std::atomic<CCA_Context*> g_createdContext{nullptr};

}  // namespace

OESPlugin::OESPlugin(IZMApi_Dev* hostDevice) : IZMApiPluginCommon(hostDevice, kPluginName) {
  OESPluginGlobalData* global = new OESPluginGlobalData();
  oesplugin::ExchangeGlobalData(global);

  IZMApiConfig* config = hostDevice->GetConfig();
  if (config == nullptr || config->GetBool("signwrapper/localmode")) return;
  std::string port = config->GetString("signwrapper/localport").c_str();
  std::string logDirectory = config->GetString("signwrapper/logdirectory").c_str();
  if (port.empty()) port = kDefaultLocalPort;
  global->InitPlugins(false, port, std::string(), logDirectory);
}

OESPlugin::~OESPlugin() { delete oesplugin::ExchangeGlobalData(nullptr); }

ZMErrorCode OESPlugin::RegisterInterfaces() {
  OESPlugin_OES* device = new OESPlugin_OES();
  ZMErrorCode result = RegisterInterface(device);
  if (ZMIsError(result)) delete device;
  return result;
}

namespace oesplugin {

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

}  // namespace oesplugin
