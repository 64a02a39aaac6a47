// Finding and loading components: the search path, module files, the order
// of the providers, and every file that is skipped with its reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "support/component_host.h"
#include "signwrapper/rf_oesplugins.h"

namespace oestest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Loaded(const std::string& path, const std::string& summary) {
  return "INFO OES component loaded: " + path + ": " + summary;
}
std::string Skipped(const std::string& path, const std::string& reason) {
  return "WARN OES component skipped: " + path + ": " + reason;
}

using LoadingTest = ComponentHostTest;

TEST_F(LoadingTest, LoadsAV2AndAV4ComponentFromOesHome) {
  const std::string v2 = dir.Copy(TEST_COMPONENT_V2, "liboes_test_v2.so");
  const std::string v4 = dir.Copy(TEST_COMPONENT_V4, "liboes_test_v4.so");
  Load(dir.Path());

  EXPECT_THAT(Names(), ElementsAre("V2TestOES", "V4TestOES"));
  EXPECT_THAT(ComponentLines(), ElementsAre(Loaded(v2, "V2TestOES (V2 interface, protocol 2)"),
                                            Loaded(v4, "V4TestOES (V4 interface, protocol 4)")));
  OESPLUGIN_HANDLE v2Provider = Provider("V2TestOES");
  OESPLUGIN_HANDLE v4Provider = Provider("v4testoes");  // ASCII case does not matter
  EXPECT_EQ(device->GetOESType(&context, v2Provider), 2);
  EXPECT_EQ(device->GetOESType(&context, v4Provider), 4);
  EXPECT_TRUE(device->IsSaveSealData(&context, v2Provider));
  EXPECT_FALSE(device->IsSaveSealData(&context, v4Provider));
  EXPECT_EQ(Bytes(device->GetDllPath(&context, v4Provider)), v4);
  EXPECT_EQ(Bytes(device->GetCompany(&context, v4Provider)), "Test Maker");
  EXPECT_EQ(Bytes(device->GetVersion(&context, v4Provider)), "4.1");
  EXPECT_EQ(Bytes(device->GetVersion(&context, v2Provider)), "2.0");
  EXPECT_FALSE(context.HasError());
}

TEST_F(LoadingTest, AnEmptyOesHomeLoadsNothing) {
  Load("");
  EXPECT_TRUE(Names().empty());
  EXPECT_TRUE(ComponentLines().empty());
}

// Directories in the order of OES_HOME; within one, module files by name,
// then the libraries no module file names; the first provider of a name
// wins. Other files and sub-directories are passed over without a word.
class SearchPathTest : public ComponentHostTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SearchPathTest, OrderOfDirectoriesModuleFilesAndLibraries) {
  const std::string separator = GetParam();
  const std::string first = dir.Sub("first");
  const std::string second = dir.Sub("second");
  const std::string v4 = dir.Copy(TEST_COMPONENT_V4, "first/b_v4.so");
  dir.Copy(TEST_COMPONENT_V2, "first/c_v2.so");
  const std::string module = dir.Write("first/a.module", R"({"library": "c_v2.so", "name": "Named_V2"})");
  dir.Write("first/notes.txt", "not a component");
  dir.Sub("first/sub.so");
  dir.Copy(TEST_COMPONENT_V4, "first/sub.so/liboes_test_v4.so");
  const std::string secondV2 = dir.Copy(TEST_COMPONENT_V2, "second/liboes_test_v2.so");
  const std::string secondV4 = dir.Copy(TEST_COMPONENT_V4, "second/liboes_test_v4.so");
  Load(separator + first + separator + separator + second + separator);

  EXPECT_THAT(Names(), ElementsAre("Named_V2", "V4TestOES", "V2TestOES"));
  EXPECT_THAT(ComponentLines(),
              ElementsAre(Loaded(module, "Named_V2 (V2 interface, protocol 2)"),
                          Loaded(v4, "V4TestOES (V4 interface, protocol 4)"),
                          Loaded(secondV2, "V2TestOES (V2 interface, protocol 2)"),
                          Skipped(secondV4, "the provider name \"V4TestOES\" is already taken")));
  EXPECT_EQ(Bytes(device->GetDllPath(&context, Provider("Named_V2"))), first + "/c_v2.so");
}

INSTANTIATE_TEST_SUITE_P(Separators, SearchPathTest, ::testing::Values(";", ":"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == ";" ? "Semicolon" : "Colon";
                         });

// What module files choose: the name, the interface set of a library that
// exports both, the OES_Init options, Verify's offline flag, leaving a
// component out, and a library in another directory.
TEST_F(LoadingTest, ModuleFilesChooseHowAComponentLoads) {
  dir.Copy(TEST_COMPONENT_BOTH, "both_forced.so");
  const std::string forced =
      dir.Write("a_forced.module", R"({"library": "both_forced.so", "name": "Both_as_V2", "interface": "v2"})");
  dir.Copy(TEST_COMPONENT_V4, "v4_off.so");
  const std::string disabled = dir.Write("b_disabled.module", R"({"library": "v4_off.so", "enable": false})");
  dir.Copy(TEST_COMPONENT_V4, "v4_init.so");
  const std::string init = dir.Write("c_init.module", R"({"library": "v4_init.so", "name": "V4_with_init",
      "init": {"store": "/var/lib/seals", "n": 1}, "offline": 7, "comment": "unknown keys are ignored"})");
  dir.Copy(TEST_COMPONENT_V2, "lib/inner.so");
  const std::string inner = dir.Write("d_inner.module", R"({"library": "lib/inner.so", "name": "Inner_V2"})");
  const std::string bothDefault = dir.Copy(TEST_COMPONENT_BOTH, "both_default.so");
  const std::string bothP3 = dir.Copy(TEST_COMPONENT_BOTH_P3, "both_p3.so");
  Load(dir.Path());

  EXPECT_THAT(Names(), ElementsAre("Both_as_V2", "V4_with_init", "Inner_V2", "V4TestOES", "V2TestOES"));
  EXPECT_THAT(ComponentLines(),
              ElementsAre(Loaded(forced, "Both_as_V2 (V2 interface, protocol 2)"),
                          Skipped(disabled, "disabled by its module file"),
                          Loaded(init, "V4_with_init (V4 interface, protocol 4)"),
                          Loaded(inner, "Inner_V2 (V2 interface, protocol 2)"),
                          Loaded(bothDefault, "V4TestOES (V4 interface, protocol 4)"),
                          Loaded(bothP3, "V2TestOES (V2 interface, protocol 2)")));

  // The component saw the "init" options (it shows them as its extend text).
  OESPLUGIN_HANDLE withInit = Provider("V4_with_init");
  EXPECT_EQ(Bytes(device->GetExtend(&context, withInit)), R"({"n":1,"store":"/var/lib/seals"})");
  EXPECT_EQ(Bytes(device->GetExtend(&context, Provider("V4TestOES"))), "{}");

  // Verify's online flag: 1 online; offline 7 from the module file, else 2
  // (V4) or 0 (V2). The components answer "echo-online" with a code that
  // holds the flag.
  const struct {
    const char* provider;
    bool online;
    int code;
  } flags[] = {{"V4_with_init", false, 0x4107}, {"V4_with_init", true, 0x4101}, {"V4TestOES", false, 0x4102},
               {"Both_as_V2", false, 0x3100},   {"Both_as_V2", true, 0x3101}};
  for (const auto& flag : flags) {
    SCOPED_TRACE(std::string(flag.provider) + (flag.online ? " online" : " offline"));
    OESPLUGIN_HANDLE provider = Provider(flag.provider);
    OESSESSION_HANDLE session = Session(provider);
    EXPECT_FALSE(VerifyThrough(device, &context, provider, session, "echo-online", "", TestDigest(), flag.online));
    EXPECT_EQ(context.OESErrorCode(), flag.code);
  }
}

std::string ElfOfTheOtherClass(const std::string& built) {
  std::ifstream in(built, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes[4] = bytes[4] == 2 ? 1 : 2;  // EI_CLASS: 32 <-> 64 bits
  return bytes;
}

// Every kind of bad entry gives one line naming the file and the reason, and
// the good components load all the same.
TEST_F(LoadingTest, EveryBadEntryIsSkippedWithItsReason) {
  const std::string good = dir.Sub("good");
  const std::string v2 = dir.Copy(TEST_COMPONENT_V2, "good/liboes_test_v2.so");
  const std::string v4 = dir.Copy(TEST_COMPONENT_V4, "good/liboes_test_v4.so");
  const std::string bad = dir.Sub("bad");
  dir.Write("bad/broken.module", R"({"library": )");
  dir.Write("bad/missing.module", R"({"library": "nowhere.so"})");
  dir.Write("bad/wrong-type.module", R"({"library": "x.so", "enable": "no"})");
  dir.Link(bad + "/dangling-target.so", "bad/dangling.so");
  ASSERT_EQ(mkfifo((bad + "/fifo.so").c_str(), 0600), 0);
  dir.Write("bad/junk.so", std::string(200, 'j'));
  dir.Link("loop.so", "bad/loop.so");
  dir.Write("bad/other-arch.so", ElfOfTheOtherClass(TEST_COMPONENT_V4));
  dir.Copy(TEST_COMPONENT_PARTIAL, "bad/partial.so");
  dir.Copy(TEST_COMPONENT_PLAIN, "bad/plain.so");
  dir.Copy(TEST_COMPONENT_V4, "bad/taken.so");
  const std::string absent = dir / "absent";
  const std::string locked = dir.Sub("locked");
  dir.Copy(TEST_COMPONENT_V4, "locked/hidden.so");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const bool lockWorks = access((locked + "/hidden.so").c_str(), F_OK) != 0;  // not so for root
  Load(good + ";" + bad + ";" + absent + ";" + locked);

  EXPECT_THAT(Names(), ElementsAre("V2TestOES", "V4TestOES"));
  struct Row {
    std::string path;
    std::string reason;
  };
  const Row skipped[] = {
      {bad + "/broken.module", "malformed module file: not valid JSON (at byte 13)"},
      {bad + "/missing.module", "cannot open shared object file: No such file or directory"},
      {bad + "/wrong-type.module", "malformed module file: \"enable\" is not true or false"},
      {bad + "/dangling.so", "No such file or directory"},
      {bad + "/fifo.so", "not a regular file"},
      {bad + "/junk.so", "invalid ELF header"},
      {bad + "/loop.so", "Too many levels of symbolic links"},
      {bad + "/other-arch.so", "wrong ELF class"},
      {bad + "/partial.so", "exports no complete OES interface set (V4: no OESV4_GetProviderInfo; V2: no OES_Verify)"},
      {bad + "/plain.so",
       "exports no complete OES interface set (V4: no OESV4_GetProviderInfo; V2: no OES_GetProviderInfo)"},
      {bad + "/taken.so", "the provider name \"V4TestOES\" is already taken"},
      {absent, "No such file or directory"},
      // Root reads the directory all the same and finds the name taken.
      lockWorks ? Row{locked, "Permission denied"}
                : Row{locked + "/hidden.so", "the provider name \"V4TestOES\" is already taken"},
  };
  const std::vector<std::string> lines = ComponentLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], Loaded(v2, "V2TestOES (V2 interface, protocol 2)"));
  EXPECT_EQ(lines[1], Loaded(v4, "V4TestOES (V4 interface, protocol 4)"));
  size_t next = 2;
  for (const auto& entry : skipped) {
    SCOPED_TRACE(entry.path);
    ASSERT_LT(next, lines.size());
    EXPECT_THAT(lines[next], StartsWith(Skipped(entry.path, "")));
    EXPECT_THAT(lines[next], HasSubstr(entry.reason));
    ++next;
  }
  EXPECT_EQ(next, lines.size()) << "one line per file:\n" << ::testing::PrintToString(lines);
  chmod(locked.c_str(), 0700);
}

// The collection itself: SetOESPluginPath before and after Init, again, and
// with one file.
std::mutex g_linesLock;
std::vector<std::string> g_lines;
void CaptureLine(unsigned int level, const std::string& message) {
  std::lock_guard<std::mutex> guard(g_linesLock);
  g_lines.push_back(std::to_string(level) + " " + message);
}
std::vector<std::string> TakeLines() {
  std::lock_guard<std::mutex> guard(g_linesLock);
  std::vector<std::string> lines;
  lines.swap(g_lines);
  return lines;
}

class CollectionTest : public ::testing::Test {
 protected:
  CollectionTest() {
    unsetenv("OES_HOME");
    unsetenv("OES_TRACE");
    TakeLines();
    CRF_OESPlugins::ClearInProcessPlugins();
  }
  ~CollectionTest() override { unsetenv("OES_HOME"); }
  TempDir dir;
};

TEST_F(CollectionTest, PluginPathsLoadAfterOesHomeAndAgainOnlyWhatIsNew) {
  const std::string home = dir.Sub("home");
  dir.Copy(TEST_COMPONENT_V2, "home/v2.so");
  const std::string extra = dir.Sub("extra");
  dir.Copy(TEST_COMPONENT_V4, "extra/v4.so");
  const std::string single = dir.Copy(TEST_COMPONENT_LIAR, "single/liar.so");
  setenv("OES_HOME", home.c_str(), 1);

  CRF_OESPlugins plugins;
  plugins.m_logCallback = CaptureLine;
  EXPECT_EQ(plugins.SetOESPluginPath(extra), 0);  // remembered until Init
  EXPECT_TRUE(plugins.GetOESPlugins().empty());
  EXPECT_TRUE(TakeLines().empty());

  EXPECT_TRUE(plugins.Init(false, "9001", "", ""));
  EXPECT_THAT(plugins.GetOESPlugins(), ElementsAre("V2TestOES", "V4TestOES"));
  EXPECT_THAT(TakeLines(), ElementsAre("2 OES component loaded: " + home + "/v2.so: V2TestOES (V2 interface, protocol 2)",
                                       "2 OES component loaded: " + extra + "/v4.so: V4TestOES (V4 interface, protocol 4)"));

  // After Init a path loads at once: one library file.
  EXPECT_EQ(plugins.SetOESPluginPath(single), 0);
  EXPECT_THAT(plugins.GetOESPlugins(), ElementsAre("V2TestOES", "V4TestOES", "LiarOES"));
  EXPECT_EQ(plugins.GetOESPluginPath(), single);
  TakeLines();

  // Again: only what is new there.
  EXPECT_EQ(plugins.SetOESPluginPath(extra), 0);
  EXPECT_TRUE(TakeLines().empty());
  dir.Copy(TEST_COMPONENT_V2, "extra/w_v2.so");
  const std::string module = dir.Write("extra/later.module", R"({"library": "w_v2.so", "name": "Later_V2"})");
  EXPECT_EQ(plugins.SetOESPluginPath(extra), 0);
  EXPECT_THAT(TakeLines(), ElementsAre("2 OES component loaded: " + module + ": Later_V2 (V2 interface, protocol 2)"));
  EXPECT_TRUE(plugins.Init(false, "9001", "", ""));
  EXPECT_TRUE(TakeLines().empty());
  EXPECT_THAT(plugins.GetOESPlugins(), ElementsAre("V2TestOES", "V4TestOES", "LiarOES", "Later_V2"));

  EXPECT_EQ(plugins.SetOESPluginPath(dir / "absent"), -1);
  EXPECT_THAT(TakeLines(),
              ElementsAre("1 OES component skipped: " + (dir / "absent") + ": No such file or directory"));
  EXPECT_EQ(plugins.SetOESPluginPath(""), -1);
}

// In-process providers come first and keep their names: a component of the
// same name is not loaded.
TEST_F(CollectionTest, InProcessProvidersComeFirstAndKeepTheirNames) {
  dir.Copy(TEST_COMPONENT_V2, "v2.so");
  dir.Copy(TEST_COMPONENT_V4, "v4.so");
  setenv("OES_HOME", dir.Path().c_str(), 1);
  {
    // A provider named like the V2 component, borrowed from a collection
    // that loaded it.
    CRF_OESPlugins source;
    ASSERT_TRUE(source.Init(false, "", "", ""));
    std::shared_ptr<CRF_OESPlugin> borrowed(source.GetOESPlugin("V2TestOES"), [](CRF_OESPlugin*) {});
    CRF_OESPlugins::AddInProcessPlugin(borrowed);
    CRF_OESPlugins plugins;
    plugins.m_logCallback = CaptureLine;
    TakeLines();
    ASSERT_TRUE(plugins.Init(false, "", "", ""));
    EXPECT_THAT(plugins.GetOESPlugins(), ElementsAre("V2TestOES", "V4TestOES"));
    EXPECT_EQ(plugins.GetOESPlugin("V2TestOES"), borrowed.get());
    EXPECT_THAT(TakeLines(), ElementsAre("1 OES component skipped: " + (dir / "v2.so") +
                                             ": the provider name \"V2TestOES\" is already taken",
                                         "2 OES component loaded: " + (dir / "v4.so") +
                                             ": V4TestOES (V4 interface, protocol 4)"));
    CRF_OESPlugins::ClearInProcessPlugins();
  }
}

}  // namespace
}  // namespace oestest
