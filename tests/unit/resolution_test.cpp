// Which providers exist, and which one a name resolves to.
#include <thread>

#include "device_fixture.h"
#include "utility/zmjson.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::Return;

ZMSharedPtr<ZMJson> Options(const char* json) { return ZMJsonFactory::ParseJsonString(json, -1); }

// A device whose collection holds exactly the named providers, in order.
class ResolutionTest : public DeviceTest {
 protected:
  void Use(const std::vector<const char*>& names) {
    device.reset();
    plugin.reset();
    plugin = std::make_unique<OESPlugin>(&host);
    device = std::make_unique<OESPlugin_OES>();
    providers.clear();
    for (const char* name : names) AddProvider(name);
  }
  std::string Resolve(const char* name, const char* options) {
    OESPLUGIN_HANDLE handle = device->GetOESPlugin(&context, name, Options(options));
    return handle ? static_cast<CRF_OESPlugin*>(handle)->GetName() : std::string("<null>");
  }
  std::vector<std::string> Trace() const { return LinesAt(ZMLOG_TRACE); }
};

TEST_F(ResolutionTest, DefaultProviderIsPreferredName) {
  Use({"Zelmar_OES", "Default", "Acme_OES"});
  EXPECT_EQ(Resolve("Missing", "{\"DefaultProvider\":true}"), "Zelmar_OES");
  EXPECT_EQ(Trace().back(), "OESPlugin_OES::_GetOESPlugin OESName = Zelmar_OES");
  EXPECT_FALSE(context.HasError());
}

TEST_F(ResolutionTest, ListedNameMatchesWithoutRegardToCase) {
  Use({"Acme_OES", "Zelmar_OES"});
  EXPECT_EQ(Resolve("ACME_oes", "{\"DefaultProvider\":true}"), "Acme_OES");
  EXPECT_EQ(Trace().back(), "OFDSign_Sign::GetOESPlugin OESName = ACME_oes");
}

TEST_F(ResolutionTest, WithoutDefaultsTheNameGoesStraightToTheCollection) {
  Use({"Zelmar_OES", "Acme_OES"});
  EXPECT_EQ(Resolve("Missing", "{\"DefaultName\":\"Acme_OES\"}"), "<null>");
  EXPECT_EQ(Resolve("Acme_OES", nullptr), "Acme_OES");
  EXPECT_EQ(Resolve("Unlisted", "{\"DefaultProvider\":false}"), "<null>");
  EXPECT_TRUE(Trace().empty());
}

TEST_F(ResolutionTest, DefaultNameWins) {
  Use({"Zelmar_OES", "Acme_OES"});
  EXPECT_EQ(Resolve("Missing", "{\"DefaultProvider\":true,\"DefaultName\":\"Acme_OES\"}"), "Acme_OES");
  EXPECT_EQ(Trace().back(), "OFDSign_Sign::GetOESPlugin OESName = Acme_OES");
}

TEST_F(ResolutionTest, FallbackWalk) {
  const struct {
    std::vector<const char*> names;
    const char* expected;
  } rows[] = {
      {{"Other_A", "Zelmar_Pen", "Plain"}, "Zelmar_Pen"},  // first name of the preferred maker
      {{"Other_A", "Plain", "Default"}, "Plain"},          // else the last usable name
      {{"Zelmar_SDK", "Plain"}, "Zelmar_SDK"},             // the second preferred name
      {{"Default"}, "<null>"},                             // nothing usable at all
      {{"_Zelmar", "ZelmarX_1", "Zelmar"}, "Zelmar"},      // no separator after the prefix
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.names.front());
    Use(row.names);
    EXPECT_EQ(Resolve("Missing", "{\"DefaultProvider\":true}"), row.expected);
  }
}

TEST_F(ResolutionTest, PreferredNameCalledDefaultIsUnusable) {
  Use({"Acme_OES"});
  CCA_StringArray names;
  device->GetOESPlugins(&context, names, nullptr);
  auto impostor = AddProvider("Zelmar_OES");  // added after the list was read
  // The collection finds it under its name; asked again, it calls itself "Default".
  EXPECT_CALL(*impostor, GetName()).WillOnce(Return("Zelmar_OES")).WillRepeatedly(Return("Default"));
  EXPECT_EQ(Resolve("Missing", "{\"DefaultProvider\":true}"), "Acme_OES");
}

TEST_F(ResolutionTest, ProviderListAndItsError) {
  Use({"A", "B"});
  CCA_StringArray names;
  names.Add("stale");
  device->GetOESPlugins(&context, names, nullptr);
  ASSERT_EQ(names.GetSize(), 2);
  EXPECT_EQ(names[0], "A");
  EXPECT_EQ(names[1], "B");
  EXPECT_FALSE(context.HasError());

  Use({});
  device->GetOESPlugins(&context, names, Options("{\"Blacklist\":[\"A\"]}"));
  EXPECT_EQ(names.GetSize(), 0);
  ASSERT_EQ(context.Records().size(), 1u);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "{\"Func\":\"GetOESPlugins\",\"ErrCode\":-1,\"Msg\":\"Not find OES Plugins list\"}");

  device->GetOESPlugins(nullptr, names, nullptr);
  EXPECT_TRUE(LinesAt(ZMLOG_ERROR).empty());
}

TEST_F(ResolutionTest, NamesAreLoadedOnceEvenWhenFirstCallsRace) {
  Use({"A", "B", "C"});
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      ZMCallContext ctx;
      CCA_StringArray names;
      device->GetOESPlugins(&ctx, names, nullptr);
      EXPECT_EQ(names.GetSize(), 3);
      device->GetOESPlugin(&ctx, "B", nullptr);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(oesplugin::GlobalData()->PluginNames().GetSize(), 3);
}

TEST_F(ResolutionTest, OESInitPassesTheOptionsAsText) {
  EXPECT_CALL(*provider, OES_Init(::testing::StrEq("{\"a\":1,\"b\":\"x\"}"))).WillOnce(Return(0));
  EXPECT_TRUE(device->OES_Init(&context, Handle(), Options("{\"a\":1,\"b\":\"x\"}")));
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OES_Init initJson: {\"a\":1,\"b\":\"x\"}"));
  EXPECT_CALL(*provider, OES_Init(_)).WillOnce(Return(7)).WillOnce(Return(0xEEEEEEE));
  EXPECT_TRUE(device->OES_Init(&context, Handle(), nullptr));
  EXPECT_FALSE(device->OES_Init(&context, Handle(), nullptr));
  EXPECT_FALSE(context.HasError());
  EXPECT_FALSE(device->OES_Init(&context, nullptr, nullptr));
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
}

}  // namespace
}  // namespace oestest
