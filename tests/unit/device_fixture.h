// A device object built in-process against the reference host, with mock
// providers in the provider collection. Most unit tests start from here.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/oes_device.h"
#include "log/host_log.h"
#include "plugin/plugin.h"
#include "support/mock_callback.h"
#include "support/mock_provider.h"
#include "zmofdapi/zm_context.h"
#include "zmofdapi/zm_host_device.h"

namespace oestest {

using ::testing::NiceMock;

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() {
    host.Logger().SetStderr(false);
    host.Logger().SetCapture(true);
    host.Logger().SetThreshold(ZMLOG_TRACE);
    host.Config().Set("signwrapper/localmode", "true");
    oesplugin::SetLogger(host.GetLogger());
    plugin = std::make_unique<OESPlugin>(&host);  // creates the process-wide state
    device = std::make_unique<OESPlugin_OES>();
    provider = AddProvider("MockOES");
  }
  ~DeviceTest() override {
    device.reset();
    plugin.reset();
    oesplugin::SetLogger(nullptr);
  }

  // A mock provider (defaults delegate to the fake) added to the collection.
  std::shared_ptr<NiceMock<MockProvider>> AddProvider(const std::string& name) {
    auto added = std::make_shared<NiceMock<MockProvider>>(name);
    oesplugin::GlobalData()->Plugins().AddOESPlugin(added);
    providers.push_back(added);
    return added;
  }
  OESPLUGIN_HANDLE Handle() { return static_cast<CRF_OESPlugin*>(provider.get()); }
  void InstallCallback() { device->SetOESCallback(&context, &callback); }

  // Log lines at `level`, in order.
  std::vector<std::string> LinesAt(int level) const {
    std::vector<std::string> lines;
    for (const ZMLogLine& line : host.Logger().Lines()) {
      if (line.level == level) lines.push_back(line.text);
    }
    return lines;
  }
  bool Logged(int level, const std::string& text) const {
    for (const std::string& line : LinesAt(level)) {
      if (line == text) return true;
    }
    return false;
  }

  ZMHostDevice host;
  std::unique_ptr<OESPlugin> plugin;
  std::unique_ptr<OESPlugin_OES> device;
  ZMCallContext context;
  NiceMock<MockCallback> callback;
  std::vector<std::shared_ptr<NiceMock<MockProvider>>> providers;
  std::shared_ptr<NiceMock<MockProvider>> provider;
  const OESSESSION_HANDLE session = reinterpret_cast<OESSESSION_HANDLE>(0x5A5A0);
};

}  // namespace oestest
