// Behaviour that must hold the same on the device object built in-process and
// on the module loaded by the reference host.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "log/host_log.h"
#include "plugin/plugin.h"
#include "support/fake_provider.h"
#include "utility/zmjson.h"
#include "zmofdapi/zm_context.h"
#include "zmofdapi/zm_host_device.h"
#include "zmofdapi/zm_plugin_loader.h"

namespace oestest {
namespace {

enum class Path { kInProcess, kModule };

class ContractTest : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    host.Logger().SetStderr(false);
    host.Logger().SetCapture(true);
    host.Logger().SetThreshold(ZMLOG_TRACE);
    host.Config().Set("signwrapper/localmode", "true");
    CRF_OESPlugins::ClearInProcessPlugins();
    CRF_OESPlugins::AddInProcessPlugin(acme);
    CRF_OESPlugins::AddInProcessPlugin(preferred);
    if (GetParam() == Path::kModule) {
      std::string error;
      ASSERT_TRUE(loader.Load(OESPLUGIN_MODULE_PATH, host, &error)) << error;
      device = loader.GetOESDevice();
    } else {
      ASSERT_EQ(oesplugin::InitPlugin(&host, &plugin), 0);
      device = host.GetOESDevice();
    }
    ASSERT_NE(device, nullptr);
  }
  void TearDown() override {
    if (GetParam() == Path::kModule) {
      loader.Unload();
    } else {
      oesplugin::UninitPlugin(plugin);
      oesplugin::SetLogger(nullptr);
    }
    CRF_OESPlugins::ClearInProcessPlugins();
  }
  static ZMSharedPtr<ZMJson> Options(const char* json) { return ZMJsonFactory::ParseJsonString(json, -1); }

  ZMHostDevice host;
  ZMPluginLoader loader;
  IZMApiPlugin* plugin = nullptr;
  IZMApiOES_Dev* device = nullptr;
  ZMCallContext context;
  std::shared_ptr<FakeProvider> acme = std::make_shared<FakeProvider>("Acme_OES");
  std::shared_ptr<FakeProvider> preferred = std::make_shared<FakeProvider>("Zelmar_OES");
};

TEST_P(ContractTest, ListsAndResolvesProviders) {
  CCA_StringArray names;
  device->GetOESPlugins(&context, names, nullptr);
  ASSERT_EQ(names.GetSize(), 2);
  EXPECT_EQ(names[0], "Acme_OES");
  EXPECT_EQ(names[1], "Zelmar_OES");
  EXPECT_EQ(device->GetOESPlugin(&context, "Unknown", Options("{\"DefaultProvider\":true}")),
            static_cast<CRF_OESPlugin*>(preferred.get()));
  EXPECT_EQ(device->GetOESPlugin(&context, "acme_oes", nullptr), static_cast<CRF_OESPlugin*>(acme.get()));
  EXPECT_EQ(device->GetOESPlugin(&context, "Unknown", nullptr), nullptr);
  EXPECT_FALSE(context.HasError());
}

TEST_P(ContractTest, PoolsSessions) {
  OESPLUGIN_HANDLE handle = device->GetOESPlugin(&context, "Acme_OES", nullptr);
  OESSESSION_HANDLE first = device->OpenOESSession(&context, handle);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(device->CloseOESSession(&context, handle, first, nullptr));
  EXPECT_EQ(device->OpenOESSession(&context, handle), first);
  EXPECT_EQ(acme->OpenCount(), 1);
  EXPECT_TRUE(device->CloseOESSession(&context, handle, first, Options("{\"IsRemove\":true}")));
  EXPECT_EQ(acme->CloseCount(), 1);
  EXPECT_EQ(acme->OpenSessions(), 0);
}

TEST_P(ContractTest, MapsProviderCodes) {
  OESPLUGIN_HANDLE handle = device->GetOESPlugin(&context, "Acme_OES", nullptr);
  OESSESSION_HANDLE session = device->OpenOESSession(&context, handle);
  acme->FailNext("Login", 512);
  EXPECT_EQ(device->Login(&context, handle, session, "user", "secret"), 512);
  EXPECT_EQ(context.ErrorCode(), 0x2000027);
  EXPECT_EQ(context.ErrorText(), "fake error 512 in Login");
  EXPECT_EQ(context.OESErrorCode(), 512);
}

TEST_P(ContractTest, RefusesMissingContextAndHandle) {
  EXPECT_EQ(device->Logout(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(device->Logout(&context, nullptr, nullptr), -1);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  bool loggedNullContext = false;
  for (const ZMLogLine& line : host.Logger().Lines()) {
    loggedNullContext |= line.level == ZMLOG_ERROR && line.text == "IZMApiContext is NULL";
  }
  EXPECT_TRUE(loggedNullContext);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ContractTest, ::testing::Values(Path::kInProcess, Path::kModule),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           return info.param == Path::kModule ? "Module" : "InProcess";
                         });

}  // namespace
}  // namespace oestest
