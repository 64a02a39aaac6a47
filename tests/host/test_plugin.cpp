// A minimal plug-in: registers one device that is not an OES device, and logs
// through the host so the tests can follow its life.
#include "base/ca_export.h"
#include "host/zmapi_config.h"
#include "host/zmapi_logger.h"
#include "host/zmapi_plugin.h"

namespace {

constexpr int kTestDeviceType = 7;

class TestDevice : public IZMApi_DevInterface {
 public:
  explicit TestDevice(IZMApi_Dev* host) : IZMApi_DevInterface(kTestDeviceType, ZMDocType_OFD), m_host(host) {}
  ~TestDevice() override { m_host->GetLogger()->LogInfo("test device destroyed"); }

 private:
  IZMApi_Dev* m_host;
};

class TestPlugin : public IZMApiPluginCommon {
 public:
  explicit TestPlugin(IZMApi_Dev* host) : IZMApiPluginCommon(host, "hosttest") {}
};

}  // namespace

CA_MODULE_ENTRY int ZMInitPlugin(IZMApi_Dev* hostDevice, IZMApiPlugin** plugin) {
  if (hostDevice == nullptr || plugin == nullptr) return ZM_ERROR_BIT | 1;
  if (hostDevice->GetConfig()->GetBool("hosttest/failinit")) return ZM_ERROR_BIT | 0x42;
  auto* self = new TestPlugin(hostDevice);
  auto* device = new TestDevice(hostDevice);
  if (ZMIsError(self->RegisterInterface(device))) delete device;
  hostDevice->GetLogger()->LogInfo("test plug-in ready");
  *plugin = self;
  return 0;
}

CA_MODULE_ENTRY void ZMUninitPlugin(IZMApiPlugin* plugin) {
  if (plugin == nullptr) return;
  plugin->UnregisterAllInterface();
  delete plugin;
}
