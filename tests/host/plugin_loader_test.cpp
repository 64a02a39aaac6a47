#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/ca_dynlib.h"
#include "support/temp_dir.h"
#include "zmofdapi/zm_host_device.h"
#include "zmofdapi/zm_plugin_loader.h"

namespace {

using ::testing::HasSubstr;

std::vector<std::string> Texts(const ZMLogger& logger) {
  std::vector<std::string> texts;
  for (const ZMLogLine& line : logger.Lines()) texts.push_back(line.text);
  return texts;
}

class PluginLoaderTest : public ::testing::Test {
 protected:
  PluginLoaderTest() {
    m_host.Logger().SetStderr(false);
    m_host.Logger().SetCapture(true);
  }

  ZMHostDevice m_host;  // outlives the loader
  ZMPluginLoader m_loader;
};

TEST_F(PluginLoaderTest, LoadsRegistersAndUnloads) {
  std::string error;
  ASSERT_TRUE(m_loader.Load(HOST_TEST_PLUGIN_PATH, m_host, &error)) << error;
  EXPECT_TRUE(m_loader.IsLoaded());
  EXPECT_EQ(m_loader.InitResult(), 0);
  EXPECT_NE(m_loader.GetPlugin(), nullptr);
  EXPECT_EQ(m_host.RegisteredCount(), 1);
  EXPECT_EQ(m_loader.GetOESDevice(), nullptr);  // its device is no OES device
  EXPECT_THAT(Texts(m_host.Logger()), ::testing::ElementsAre("test plug-in ready"));

  m_loader.Unload();
  EXPECT_FALSE(m_loader.IsLoaded());
  EXPECT_EQ(m_host.RegisteredCount(), 0);
  EXPECT_THAT(Texts(m_host.Logger()), ::testing::ElementsAre("test plug-in ready", "test device destroyed"));
  m_loader.Unload();  // a second time does nothing
  EXPECT_EQ(m_host.Logger().Lines().size(), 2u);
}

TEST_F(PluginLoaderTest, LoadingAgainUnloadsFirst) {
  ASSERT_TRUE(m_loader.Load(HOST_TEST_PLUGIN_PATH, m_host, nullptr));
  ASSERT_TRUE(m_loader.Load(HOST_TEST_PLUGIN_PATH, m_host, nullptr));
  EXPECT_EQ(m_host.RegisteredCount(), 1);
  EXPECT_THAT(Texts(m_host.Logger()),
              ::testing::ElementsAre("test plug-in ready", "test device destroyed", "test plug-in ready"));
}

TEST_F(PluginLoaderTest, DestructorUnloads) {
  {
    ZMPluginLoader scoped;
    ASSERT_TRUE(scoped.Load(HOST_TEST_PLUGIN_PATH, m_host, nullptr));
    EXPECT_EQ(m_host.RegisteredCount(), 1);
  }
  EXPECT_EQ(m_host.RegisteredCount(), 0);
}

TEST_F(PluginLoaderTest, FailedInitKeepsItsCode) {
  m_host.Config().Set("hosttest/failinit", "yes");
  std::string error;
  EXPECT_FALSE(m_loader.Load(HOST_TEST_PLUGIN_PATH, m_host, &error));
  EXPECT_FALSE(m_loader.IsLoaded());
  EXPECT_EQ(m_loader.InitResult(), ZM_ERROR_BIT | 0x42);
  EXPECT_THAT(error, HasSubstr(std::to_string(ZM_ERROR_BIT | 0x42)));
  EXPECT_EQ(m_host.RegisteredCount(), 0);
  EXPECT_EQ(m_loader.GetOESDevice(), nullptr);

  // The library can be loaded again once the cause is gone.
  m_host.Config().Set("hosttest/failinit", "no");
  EXPECT_TRUE(m_loader.Load(HOST_TEST_PLUGIN_PATH, m_host, &error)) << error;
  EXPECT_EQ(m_loader.InitResult(), 0);
}

TEST_F(PluginLoaderTest, MissingFileIsAnError) {
  const std::string path = "/nonexistent/dir/libnothing.so";
  std::string error;
  EXPECT_FALSE(m_loader.Load(path, m_host, &error));
  EXPECT_THAT(error, HasSubstr(path));
  EXPECT_FALSE(m_loader.IsLoaded());
  EXPECT_FALSE(m_loader.Load(path, m_host, nullptr));  // no error text wanted: still no crash
}

// The path is UTF-8 whatever the system: a copy of the plug-in in a folder
// whose name is not ASCII loads like the original.
TEST_F(PluginLoaderTest, LoadsFromUtf8Path) {
  oestest::TempDir dir("plugin_loader_test");
  const std::string folder = dir.File("\xE6\x8F\x92\xE4\xBB\xB6 Modul\xC3\xA9");
  ASSERT_TRUE(std::filesystem::create_directory(oestest::FsPath(folder)));
  const std::string path = folder + "/\xE6\xB5\x8B\xE8\xAF\x95" + CCA_DynamicLibrary::Suffix();
  std::filesystem::copy_file(oestest::FsPath(HOST_TEST_PLUGIN_PATH), oestest::FsPath(path));

  std::string error;
  ASSERT_TRUE(m_loader.Load(path, m_host, &error)) << error;
  EXPECT_EQ(m_host.RegisteredCount(), 1);
  m_loader.Unload();  // before the folder goes: Windows keeps a loaded DLL's file
}

// A zero byte ends the path for the system; the part before it (here the real
// plug-in) must not be what gets loaded.
TEST_F(PluginLoaderTest, PathWithZeroByteIsRefused) {
  const std::string path = std::string(HOST_TEST_PLUGIN_PATH) + std::string("\0.other", 7);
  std::string error;
  EXPECT_FALSE(m_loader.Load(path, m_host, &error));
  EXPECT_THAT(error, HasSubstr("zero byte"));
  EXPECT_FALSE(m_loader.IsLoaded());
  EXPECT_EQ(m_host.RegisteredCount(), 0);
}

#if defined(_WIN32)
// A bare name is found beside the program, but never in the current folder,
// where a planted DLL of that name would otherwise be loaded.
TEST_F(PluginLoaderTest, BareNameIsNotLookedForInTheCurrentFolder) {
  const std::filesystem::path original = oestest::FsPath(HOST_TEST_PLUGIN_PATH);
  std::string error;
  ASSERT_TRUE(m_loader.Load(original.filename().u8string(), m_host, &error)) << error;
  m_loader.Unload();

  oestest::TempDir dir("plugin_loader_test");
  std::filesystem::copy_file(original, oestest::FsPath(dir.File("planted.dll")));
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(oestest::FsPath(dir.Path()));
  const bool loaded = m_loader.Load("planted.dll", m_host, &error);
  m_loader.Unload();
  std::filesystem::current_path(previous);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(m_host.RegisteredCount(), 0);
}
#endif

TEST_F(PluginLoaderTest, LibraryWithoutEntryPointsIsAnError) {
  std::string error;
  EXPECT_FALSE(m_loader.Load(HOST_TEST_NOENTRY_PATH, m_host, &error));
  EXPECT_THAT(error, HasSubstr("ZMInitPlugin"));
  EXPECT_FALSE(m_loader.IsLoaded());
  EXPECT_EQ(m_host.RegisteredCount(), 0);
}

}  // namespace
