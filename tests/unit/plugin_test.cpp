// Start-up and shut-down of the library, and the two callbacks it installs in
// the provider collection.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/ca_context.h"
#include "log/host_log.h"
#include "plugin/plugin.h"
#include "support/env.h"
#include "zmofdapi/zm_host_device.h"

namespace oestest {
namespace {

class PluginTest : public ::testing::Test {
 protected:
  PluginTest() {
    oestest::UnsetEnv("OES_HOME");  // the collection's Init loads no component
    oestest::UnsetEnv("OES_TRACE");
    host.Logger().SetStderr(false);
    host.Logger().SetCapture(true);
    host.Logger().SetThreshold(ZMLOG_TRACE);
    CCA_Context::Destroy();
  }
  ~PluginTest() override {
    oesplugin::SetLogger(nullptr);
    CCA_Context::Destroy();
  }
  bool Logged(int level, const std::string& text) const {
    for (const ZMLogLine& line : host.Logger().Lines()) {
      if (line.level == level && line.text == text) return true;
    }
    return false;
  }
  CRF_OESPlugins::InitArgs InitArgs() { return oesplugin::GlobalData()->Plugins().GetInitArgs(); }

  ZMHostDevice host;
  IZMApiPlugin* plugin = nullptr;
};

TEST_F(PluginTest, StartUpRegistersOneDeviceAndShutDownUndoesIt) {
  host.Config().Set("signwrapper/localport", "7100");
  host.Config().Set("signwrapper/logdirectory", "/var/log/seal");
  ASSERT_EQ(oesplugin::InitPlugin(&host, &plugin), 0);
  ASSERT_NE(plugin, nullptr);
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "ZMInitPlugin, oesplugin"));
  EXPECT_EQ(host.RegisteredCount(), 1);
  IZMApiOES_Dev* device = host.GetOESDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetDeviceType(), 7);
  EXPECT_EQ(device->GetDocType(), ZMDocType_OFD);

  CRF_OESPlugins::InitArgs args = InitArgs();
  EXPECT_TRUE(args.called);
  EXPECT_FALSE(args.remote);
  EXPECT_EQ(args.port, "7100");
  EXPECT_EQ(args.service, "");
  EXPECT_EQ(args.logDirectory, "/var/log/seal");
  EXPECT_NE(CCA_Context::Get(), nullptr);
  EXPECT_EQ(oesplugin::CreatedContext(), CCA_Context::Get());

  oesplugin::UninitPlugin(plugin);
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "ZMUninitPlugin, oesplugin"));
  EXPECT_EQ(host.RegisteredCount(), 0);
  EXPECT_EQ(oesplugin::GlobalData(), nullptr);
  EXPECT_EQ(CCA_Context::Get(), nullptr);
}

TEST_F(PluginTest, EmptyPortBecomesTheDefault) {
  ASSERT_EQ(oesplugin::InitPlugin(&host, &plugin), 0);
  EXPECT_EQ(InitArgs().port, "9001");
  EXPECT_EQ(InitArgs().logDirectory, "");
  oesplugin::UninitPlugin(plugin);
}

TEST_F(PluginTest, LocalModeSkipsTheCollectionInit) {
  host.Config().Set("signwrapper/localmode", "1");
  ASSERT_EQ(oesplugin::InitPlugin(&host, &plugin), 0);
  EXPECT_FALSE(InitArgs().called);
  EXPECT_EQ(host.RegisteredCount(), 1);
  oesplugin::UninitPlugin(plugin);
}

TEST_F(PluginTest, FailingRegistrationReturnsTheHostCode) {
  host.SetRegistrationResult(0x2000123);
  IZMApiPlugin* untouched = reinterpret_cast<IZMApiPlugin*>(0x1);
  plugin = untouched;
  EXPECT_EQ(oesplugin::InitPlugin(&host, &plugin), 0x2000123);
  EXPECT_EQ(plugin, untouched);
  EXPECT_EQ(host.RegisteredCount(), 0);
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::~OESPlugin_OES"));
  EXPECT_EQ(oesplugin::GlobalData(), nullptr);
  // The context the plug-in created stays, and so does its marker.
  EXPECT_NE(oesplugin::CreatedContext(), nullptr);
  oesplugin::UninitPlugin(nullptr);
  EXPECT_EQ(CCA_Context::Get(), nullptr);
}

TEST_F(PluginTest, AnExistingContextIsLeftAlone) {
  CCA_Context::Create();
  CCA_Context* existing = CCA_Context::Get();
  ASSERT_EQ(oesplugin::InitPlugin(&host, &plugin), 0);
  EXPECT_EQ(oesplugin::CreatedContext(), nullptr);
  oesplugin::UninitPlugin(plugin);
  EXPECT_EQ(CCA_Context::Get(), existing);
}

TEST_F(PluginTest, UninitWithoutPluginOnlyLogs) {
  oesplugin::SetLogger(host.GetLogger());
  oesplugin::UninitPlugin(nullptr);
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "ZMUninitPlugin, oesplugin"));
}

TEST_F(PluginTest, MissingHostDevice) {
  EXPECT_EQ(oesplugin::InitPlugin(nullptr, &plugin), 0x2000002);
  EXPECT_EQ(oesplugin::InitPlugin(&host, nullptr), 0x2000002);
  EXPECT_EQ(host.RegisteredCount(), 0);
}

TEST_F(PluginTest, WrapperLogCallbackLevels) {
  oesplugin::WrapperLogCallback(0, "dropped: no logger yet");
  oesplugin::SetLogger(host.GetLogger());
  const struct {
    unsigned level;
    int hostLevel;
  } rows[] = {{0, ZMLOG_ERROR}, {1, ZMLOG_WARNING}, {2, ZMLOG_INFO}, {3, ZMLOG_DEBUG}, {7, ZMLOG_INFO}};
  for (const auto& row : rows) {
    host.Logger().Clear();
    oesplugin::WrapperLogCallback(row.level, "100% %s %d");
    ASSERT_EQ(host.Logger().Lines().size(), 1u);
    EXPECT_EQ(host.Logger().Lines()[0].level, row.hostLevel);
    EXPECT_EQ(host.Logger().Lines()[0].text, "100% %s %d");
  }
}

// A 1x1 24-bit BMP, written out field by field.
std::vector<unsigned char> TinyBmp() {
  std::vector<unsigned char> b = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                  40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,  // info header
                                  0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0,
                                  0, 0, 0, 0, 0, 0, 0, 0,
                                  0x00, 0x00, 0xFF, 0x00};  // one red pixel, row padded to 4
  return b;
}

TEST_F(PluginTest, ImageCheckCallback) {
  std::vector<unsigned char> bmp = TinyBmp();
  const unsigned char junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Without a base-library context every byte string is accepted.
  EXPECT_TRUE(oesplugin::ImageCheckCallback(junk, sizeof junk));
  CCA_Context::Create();
  EXPECT_FALSE(oesplugin::ImageCheckCallback(junk, sizeof junk));
  EXPECT_FALSE(oesplugin::ImageCheckCallback(nullptr, 0));
  EXPECT_FALSE(oesplugin::ImageCheckCallback(bmp.data(), static_cast<unsigned>(bmp.size() - 10)));
  EXPECT_TRUE(oesplugin::ImageCheckCallback(bmp.data(), static_cast<unsigned>(bmp.size())));
}

}  // namespace
}  // namespace oestest
