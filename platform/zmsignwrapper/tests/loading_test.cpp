// Finding and loading components: the search path, module files, the order
// of the providers, and every file that is skipped with its reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "signwrapper/rf_oesplugin.h"
#include "signwrapper/rf_oesplugins.h"
#include "support/component_host.h"
#if defined(_WIN32)
#include "support/pe_image.h"
#endif

namespace oestest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string Loaded(const std::string& path, const std::string& summary) {
  return "INFO OES component loaded: " + path + ": " + summary;
}
std::string Skipped(const std::string& path, const std::string& reason) {
  return "WARN OES component skipped: " + path + ": " + reason;
}

using LoadingTest = ComponentHostTest;

TEST_F(LoadingTest, LoadsAV2AndAV4ComponentFromOesHome) {
  const std::string v2 = dir.Copy(TEST_COMPONENT_V2, Lib("liboes_test_v2"));
  const std::string v4 = dir.Copy(TEST_COMPONENT_V4, Lib("liboes_test_v4"));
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
  const std::string name = "first \xE7\xBB\x84\xE4\xBB\xB6";  // UTF-8 throughout, UTF-16 at the Windows API
  const std::string first = dir.Sub(name);
  const std::string second = dir.Sub("second");
  const std::string v4 = dir.Copy(TEST_COMPONENT_V4, Lib(name + "/b_v4"));
  dir.Copy(TEST_COMPONENT_V2, Lib(name + "/c_v2"));
  const std::string module =
      dir.Write(name + "/a.module", R"({"library": ")" + Lib("c_v2") + R"(", "name": "Named_V2"})");
  dir.Write(name + "/notes.txt", "not a component");
  dir.Sub(Lib(name + "/sub"));
  dir.Copy(TEST_COMPONENT_V4, Lib(name + "/" + Lib("sub") + "/liboes_test_v4"));
  const std::string secondV2 = dir.Copy(TEST_COMPONENT_V2, Lib("second/liboes_test_v2"));
  const std::string secondV4 = dir.Copy(TEST_COMPONENT_V4, Lib("second/liboes_test_v4"));
  Load(separator + first + separator + separator + second + separator);

  EXPECT_THAT(Names(), ElementsAre("Named_V2", "V4TestOES", "V2TestOES"));
  EXPECT_THAT(ComponentLines(),
              ElementsAre(Loaded(module, "Named_V2 (V2 interface, protocol 2)"),
                          Loaded(v4, "V4TestOES (V4 interface, protocol 4)"),
                          Loaded(secondV2, "V2TestOES (V2 interface, protocol 2)"),
                          Skipped(secondV4, "the provider name \"V4TestOES\" is already taken")));
  EXPECT_EQ(Bytes(device->GetDllPath(&context, Provider("Named_V2"))), dir / Lib(name + "/c_v2"));
}

// On Windows only ';' separates: a ':' belongs to a drive letter, and the
// absolute paths of these tests begin with one.
#if defined(_WIN32)
INSTANTIATE_TEST_SUITE_P(Separators, SearchPathTest, ::testing::Values(";"),
                         [](const ::testing::TestParamInfo<const char*>&) { return std::string("Semicolon"); });
#else
INSTANTIATE_TEST_SUITE_P(Separators, SearchPathTest, ::testing::Values(";", ":"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == ";" ? "Semicolon" : "Colon";
                         });
#endif

// What module files choose: the name, the interface set of a library that
// exports both, the OES_Init options, Verify's offline flag, leaving a
// component out, and a library in another directory.
TEST_F(LoadingTest, ModuleFilesChooseHowAComponentLoads) {
  dir.Copy(TEST_COMPONENT_BOTH, Lib("both_forced"));
  const std::string forced = dir.Write(
      "a_forced.module", R"({"library": ")" + Lib("both_forced") + R"(", "name": "Both_as_V2", "interface": "v2"})");
  dir.Copy(TEST_COMPONENT_V4, Lib("v4_off"));
  const std::string disabled =
      dir.Write("b_disabled.module", R"({"library": ")" + Lib("v4_off") + R"(", "enable": false})");
  dir.Copy(TEST_COMPONENT_V4, Lib("v4_init"));
  const std::string init =
      dir.Write("c_init.module", R"({"library": ")" + Lib("v4_init") + R"(", "name": "V4_with_init",
      "init": {"store": "/var/lib/seals", "n": 1}, "offline": 7, "comment": "unknown keys are ignored"})");
  dir.Copy(TEST_COMPONENT_V2, Lib("lib/inner"));
  const std::string inner =
      dir.Write("d_inner.module", R"({"library": ")" + Lib("lib/inner") + R"(", "name": "Inner_V2"})");
  const std::string bothDefault = dir.Copy(TEST_COMPONENT_BOTH, Lib("both_default"));
  const std::string bothP3 = dir.Copy(TEST_COMPONENT_BOTH_P3, Lib("both_p3"));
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

#if defined(_WIN32)

// The same DLL marked as built for another machine (x86-64 for i386).
std::string PeOfAnotherMachine(const std::string& built) {
  const std::vector<char> bytes = ReadFileBytes(built);
  const PeFile image(bytes);
  std::string changed(bytes.begin(), bytes.end());
  if (!image.Valid()) return changed;
  const std::uint16_t other = image.Machine() == 0x14C ? 0x8664 : 0x14C;
  changed[image.MachineOffset()] = static_cast<char>(other & 0xFF);
  changed[image.MachineOffset() + 1] = static_cast<char>(other >> 8);
  return changed;
}

#else

std::string ElfOfTheOtherClass(const std::string& built) {
  std::ifstream in(built, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes[4] = bytes[4] == 2 ? 1 : 2;  // EI_CLASS: 32 <-> 64 bits
  return bytes;
}

#endif

// Every kind of bad entry gives one line naming the file and the reason, and
// the good components load all the same.
TEST_F(LoadingTest, EveryBadEntryIsSkippedWithItsReason) {
  const std::string good = dir.Sub("good");
  const std::string v2 = dir.Copy(TEST_COMPONENT_V2, Lib("good/liboes_test_v2"));
  const std::string v4 = dir.Copy(TEST_COMPONENT_V4, Lib("good/liboes_test_v4"));
  const std::string bad = dir.Sub("bad");
  struct Row {
    std::string path;
    std::string reason;
  };
  std::vector<Row> skipped;
  dir.Write("bad/broken.module", R"({"library": )");
  skipped.push_back({dir / "bad/broken.module", "malformed module file: not valid JSON (at byte 13)"});
  dir.Write("bad/missing.module", R"({"library": ")" + Lib("nowhere") + R"("})");
  dir.Write("bad/wrong-type.module", R"({"library": ")" + Lib("x") + R"(", "enable": "no"})");
  // Below the V4 minimum, chosen by its module file.
  dir.Copy(TEST_COMPONENT_BELOW, Lib("bad/x_below_v4"));
  dir.Write("bad/x-below.module", R"({"library": ")" + Lib("x_below_v4") + R"(", "interface": "v4"})");
  const Row belowAsV4{dir / "bad/x-below.module",
                      "the V4 set is incomplete: no OESV4_CloseSession and none of OESV4_GetSealList, OESV4_Sign or "
                      "OESV4_Verify"};
#if defined(_WIN32)
  // The loader's own texts, which name the system's error code.
  skipped.push_back({dir / "bad/missing.module", "(error 126)"});  // the module could not be found
  skipped.push_back({dir / "bad/wrong-type.module", "malformed module file: \"enable\" is not true or false"});
  skipped.push_back(belowAsV4);
  dir.Write("bad/junk.dll", std::string(200, 'j'));
  skipped.push_back({dir / "bad/junk.dll", "(error 193)"});  // not a valid image
  dir.Write("bad/other-arch.dll", PeOfAnotherMachine(TEST_COMPONENT_V4));
  skipped.push_back({dir / "bad/other-arch.dll", "(error 193)"});
  // Symbolic links (which need a privilege on Windows), FIFOs, ELF classes
  // and permission bits are POSIX matters: those rows are POSIX-only.
#else
  skipped.push_back({dir / "bad/missing.module", "cannot open shared object file: No such file or directory"});
  skipped.push_back({dir / "bad/wrong-type.module", "malformed module file: \"enable\" is not true or false"});
  skipped.push_back(belowAsV4);
  dir.Link(bad + "/dangling-target.so", "bad/dangling.so");
  skipped.push_back({bad + "/dangling.so", "No such file or directory"});
  ASSERT_EQ(mkfifo((bad + "/fifo.so").c_str(), 0600), 0);
  skipped.push_back({bad + "/fifo.so", "not a regular file"});
  dir.Write("bad/junk.so", std::string(200, 'j'));
  skipped.push_back({bad + "/junk.so", "invalid ELF header"});
  dir.Link("loop.so", "bad/loop.so");
  skipped.push_back({bad + "/loop.so", "Too many levels of symbolic links"});
  dir.Write("bad/other-arch.so", ElfOfTheOtherClass(TEST_COMPONENT_V4));
  skipped.push_back({bad + "/other-arch.so", "wrong ELF class"});
#endif
  dir.Copy(TEST_COMPONENT_BELOW, Lib("bad/p_below"));
  skipped.push_back({dir / Lib("bad/p_below"),
                     "exports no usable OES interface set (V4: no OESV4_CloseSession and none of OESV4_GetSealList, "
                     "OESV4_Sign or OESV4_Verify; V2: none of OES_GetSealList, OES_Sign or OES_Verify)"});
  dir.Copy(TEST_COMPONENT_PLAIN, Lib("bad/plain"));
  skipped.push_back({dir / Lib("bad/plain"),
                     "exports no usable OES interface set (V4: no OESV4_GetProviderInfo, OESV4_GetProtocolVersion, "
                     "OESV4_OpenSession, OESV4_CloseSession and none of OESV4_GetSealList, OESV4_Sign or "
                     "OESV4_Verify; V2: no OES_GetProviderInfo and none of OES_GetSealList, OES_Sign or OES_Verify)"});
  dir.Copy(TEST_COMPONENT_V4, Lib("bad/taken"));
  skipped.push_back({dir / Lib("bad/taken"), "the provider name \"V4TestOES\" is already taken"});
  const std::string absent = dir / "absent";
  skipped.push_back({absent, "No such file or directory"});
  std::string home = good + ";" + bad + ";" + absent;
#if !defined(_WIN32)
  const std::string locked = dir.Sub("locked");
  dir.Copy(TEST_COMPONENT_V4, "locked/hidden.so");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const bool lockWorks = access((locked + "/hidden.so").c_str(), F_OK) != 0;  // not so for root
  // Root reads the directory all the same and finds the name taken.
  skipped.push_back(lockWorks ? Row{locked, "Permission denied"}
                              : Row{locked + "/hidden.so", "the provider name \"V4TestOES\" is already taken"});
  home += ";" + locked;
#endif
  Load(home);

  EXPECT_THAT(Names(), ElementsAre("V2TestOES", "V4TestOES"));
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
#if defined(_WIN32)
  // The system's texts name the file where they keep a place for it.
  EXPECT_THAT(lines, Not(Contains(HasSubstr("%1"))));
  const std::string junk = "junk.dll: ";
  for (const std::string& line : lines) {
    if (line.find(junk) != std::string::npos) {
      EXPECT_THAT(line.substr(line.find(junk) + junk.size()), HasSubstr("junk.dll"));
    }
  }
#else
  chmod(locked.c_str(), 0700);
#endif
}

#if defined(_WIN32)

// The test DLLs carry the three names a stdcall export has on Windows, and
// each loads: "_Name@N" (Microsoft's compiler; the V2 component), "Name@N"
// (MinGW's; the V4 component) and "Name" (the one with both sets). Suffixes
// and the library a module file names match whatever their case, as Windows
// matches file names.
TEST_F(LoadingTest, EachSpellingOfTheStdcallExportsLoads) {
  const struct {
    const char* built;
    const char* name;
  } spellings[] = {{TEST_COMPONENT_V2, "_OES_GetSealList@8"},
                   {TEST_COMPONENT_V4, "OESV4_GetSealList@12"},
                   {TEST_COMPONENT_BOTH, "OESV4_GetSealList"}};
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling.built);
    const std::set<std::string> names = ReadPe(spelling.built).ExportNames();
    EXPECT_EQ(names.count(spelling.name), 1u) << ::testing::PrintToString(names);
  }
  EXPECT_EQ(ReadPe(TEST_COMPONENT_V2).ExportNames().count("OES_GetSealList@8"), 0u);
  EXPECT_EQ(ReadPe(TEST_COMPONENT_V2).ExportNames().count("OES_GetSealList"), 0u);
  EXPECT_EQ(ReadPe(TEST_COMPONENT_V4).ExportNames().count("OESV4_GetSealList"), 0u);

  const std::string v2 = dir.Copy(TEST_COMPONENT_V2, "a_msvc.dll");
  const std::string v4 = dir.Copy(TEST_COMPONENT_V4, "b_mingw.DLL");
  dir.Copy(TEST_COMPONENT_BOTH, "c_plain.Dll");
  const std::string module = dir.Write("plain.Module", R"({"library": "C_PLAIN.DLL", "name": "Plain"})");
  Load(dir.Path());
  EXPECT_THAT(ComponentLines(), ElementsAre(Loaded(module, "Plain (V4 interface, protocol 4)"),
                                            Loaded(v2, "V2TestOES (V2 interface, protocol 2)"),
                                            Loaded(v4, "V4TestOES (V4 interface, protocol 4)")));
  // Calls through each: the stdcall convention holds on both sides.
  for (const char* name : {"Plain", "V2TestOES", "V4TestOES"}) {
    SCOPED_TRACE(name);
    OESPLUGIN_HANDLE provider = Provider(name);
    StringPairArray list;
    EXPECT_TRUE(device->GetSealList(&context, provider, Session(provider), list)) << context.ErrorText();
    EXPECT_EQ(list.GetSize(), 2);
  }
}

#endif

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
    UnsetEnv("OES_HOME");
    UnsetEnv("OES_TRACE");
    TakeLines();
    CRF_OESPlugins::ClearInProcessPlugins();
  }
  ~CollectionTest() override { UnsetEnv("OES_HOME"); }
  TempDir dir{"oes-components"};
};

TEST_F(CollectionTest, PluginPathsLoadAfterOesHomeAndAgainOnlyWhatIsNew) {
  const std::string home = dir.Sub("home");
  dir.Copy(TEST_COMPONENT_V2, Lib("home/v2"));
  const std::string extra = dir.Sub("extra");
  dir.Copy(TEST_COMPONENT_V4, Lib("extra/v4"));
  const std::string single = dir.Copy(TEST_COMPONENT_LIAR, Lib("single/liar"));
  SetEnv("OES_HOME", home);

  CRF_OESPlugins plugins;
  plugins.m_logCallback = CaptureLine;
  EXPECT_EQ(plugins.SetOESPluginPath(extra), 0);  // remembered until Init
  EXPECT_TRUE(plugins.GetOESPlugins().empty());
  EXPECT_TRUE(TakeLines().empty());

  EXPECT_TRUE(plugins.Init(false, "9001", "", ""));
  EXPECT_THAT(plugins.GetOESPlugins(), ElementsAre("V2TestOES", "V4TestOES"));
  EXPECT_THAT(
      TakeLines(),
      ElementsAre("2 OES component loaded: " + (dir / Lib("home/v2")) + ": V2TestOES (V2 interface, protocol 2)",
                  "2 OES component loaded: " + (dir / Lib("extra/v4")) + ": V4TestOES (V4 interface, protocol 4)"));

  // After Init a path loads at once: one library file.
  EXPECT_EQ(plugins.SetOESPluginPath(single), 0);
  EXPECT_THAT(plugins.GetOESPlugins(), ElementsAre("V2TestOES", "V4TestOES", "LiarOES"));
  EXPECT_EQ(plugins.GetOESPluginPath(), single);
  TakeLines();

  // Again: only what is new there.
  EXPECT_EQ(plugins.SetOESPluginPath(extra), 0);
  EXPECT_TRUE(TakeLines().empty());
  dir.Copy(TEST_COMPONENT_V2, Lib("extra/w_v2"));
  const std::string module =
      dir.Write("extra/later.module", R"({"library": ")" + Lib("w_v2") + R"(", "name": "Later_V2"})");
  EXPECT_EQ(plugins.SetOESPluginPath(extra), 0);
  EXPECT_THAT(TakeLines(), ElementsAre("2 OES component loaded: " + module + ": Later_V2 (V2 interface, protocol 2)"));
  EXPECT_TRUE(plugins.Init(false, "9001", "", ""));
  EXPECT_TRUE(TakeLines().empty());
  EXPECT_THAT(plugins.GetOESPlugins(), ElementsAre("V2TestOES", "V4TestOES", "LiarOES", "Later_V2"));

  EXPECT_EQ(plugins.SetOESPluginPath(dir / "absent"), -1);
  EXPECT_THAT(TakeLines(),
              ElementsAre("1 OES component skipped: " + (dir / "absent") + ": No such file or directory"));
  EXPECT_EQ(plugins.SetOESPluginPath(""), -1);
#if defined(_WIN32)
  // Windows names files in UTF-16: a path that is not UTF-8 names none.
  EXPECT_EQ(plugins.SetOESPluginPath("bad\xFF"), -1);
  EXPECT_THAT(TakeLines(), ElementsAre("1 OES component skipped: bad\xFF: the path is not valid UTF-8"));
#endif
}

// In-process providers come first and keep their names: a component of the
// same name is not loaded.
TEST_F(CollectionTest, InProcessProvidersComeFirstAndKeepTheirNames) {
  dir.Copy(TEST_COMPONENT_V2, Lib("v2"));
  dir.Copy(TEST_COMPONENT_V4, Lib("v4"));
  SetEnv("OES_HOME", dir.Path());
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
    EXPECT_THAT(TakeLines(),
                ElementsAre("1 OES component skipped: " + (dir / Lib("v2")) +
                                ": the provider name \"V2TestOES\" is already taken",
                            "2 OES component loaded: " + (dir / Lib("v4")) + ": V4TestOES (V4 interface, protocol 4)"));
    CRF_OESPlugins::ClearInProcessPlugins();
  }
}

// The records keep each path and text as found: a path that holds ": " (or,
// on POSIX, a line break) comes back whole, while its log line stays one
// line. The process-wide report holds the same records.
TEST_F(CollectionTest, RecordsKeepEveryPathAsFound) {
#if defined(_WIN32)
  const std::string odd = "odd; name";  // Windows file names have no ':' and no line break
  const std::string oddOnOneLine = odd;
#else
  const std::string odd = "odd: name\nv4";
  const std::string oddOnOneLine = "odd: name?v4";
#endif
  const std::string v4 = dir.Copy(TEST_COMPONENT_V4, Lib(odd));
  const std::string plain = dir.Copy(TEST_COMPONENT_PLAIN, Lib("plain"));
  SetEnv("OES_HOME", dir.Path());
  CRF_OESPlugins plugins;
  plugins.m_logCallback = CaptureLine;
  ASSERT_TRUE(plugins.Init(false, "", "", ""));

  const RF_LoadReport report = plugins.GetLoadReport();
  ASSERT_EQ(report.components.size(), 2u);
  const RF_ComponentRecord& loaded = report.components[0];
  EXPECT_EQ(loaded.path, v4);
  EXPECT_EQ(loaded.result, RF_ComponentRecord::kLoaded);
  EXPECT_EQ(loaded.name, "V4TestOES");
  EXPECT_EQ(loaded.interfaceSet, "V4");
  EXPECT_EQ(loaded.protocol, "4");
  EXPECT_EQ(loaded.reason, "");
  EXPECT_THAT(loaded.lacking, ElementsAre("OESV4_RawSign", "OESV4_GetRawSignInfo", "OESV4_GetTimeStamp",
                                          "OESV4_VerifyTimeStamp", "OESV4_GetTimeStampInfo"));
  const RF_ComponentRecord& skipped = report.components[1];
  EXPECT_EQ(skipped.path, plain);
  EXPECT_EQ(skipped.result, RF_ComponentRecord::kSkipped);
  EXPECT_THAT(skipped.reason, StartsWith("exports no usable OES interface set (V4: no OESV4_GetProviderInfo"));
  EXPECT_EQ(skipped.name, "");
  EXPECT_TRUE(skipped.lacking.empty());
  EXPECT_EQ(report.traceFile, "");
  EXPECT_EQ(report.traceProblem, "");
  EXPECT_THAT(TakeLines(), ElementsAre("2 OES component loaded: " + dir / Lib(oddOnOneLine) +
                                           ": V4TestOES (V4 interface, protocol 4)",
                                       "1 OES component skipped: " + plain + ": " + skipped.reason));

  std::vector<std::string> paths;
  for (const RF_ComponentRecord& record : CRF_OESPlugins::GetProcessLoadReport().components) {
    paths.push_back(record.path);
  }
  EXPECT_THAT(paths, ElementsAre(v4, plain));
}

// Beyond each set's minimum every function is optional: a component that
// leaves some out loads, its record names them, and the operations that
// need them answer the adapters' not-supported code.
TEST_F(LoadingTest, FunctionsBeyondTheMinimumAreOptional) {
  dir.Copy(TEST_COMPONENT_V4_LEAN, Lib("lean"));
  const std::string lean = dir.Write("lean.module", R"({"library": ")" + Lib("lean") + R"(", "name": "Lean"})");
  const std::string partial = dir.Copy(TEST_COMPONENT_PARTIAL, Lib("partial"));
  Load(dir.Path());
  EXPECT_THAT(ComponentLines(), ElementsAre(Loaded(lean, "Lean (V4 interface, protocol 4)"),
                                            Loaded(partial, "V2TestOES (V2 interface, protocol 2)")));
  const RF_LoadReport report = CRF_OESPlugins::GetProcessLoadReport();
  ASSERT_EQ(report.components.size(), 2u);
  EXPECT_THAT(report.components[0].lacking,
              ElementsAre("OESV4_GetParamNameList", "OESV4_SetExtendParam", "OESV4_Digest_Init", "OESV4_Digest_Update",
                          "OESV4_Digest_Final", "OESV4_RawSign", "OESV4_GetSignInfo", "OESV4_GetRawSignInfo",
                          "OESV4_GetTimeStamp", "OESV4_VerifyTimeStamp", "OESV4_GetTimeStampInfo"));
  EXPECT_THAT(report.components[1].lacking, ElementsAre("OES_Verify", "OES_CancelSeal"));

  PinCallback callback(device, "314159");
  callback.values["reason"] = "approval";
  device->SetOESCallback(&context, &callback);
  OESPLUGIN_HANDLE leanProvider = Provider("Lean");
  OESPLUGIN_HANDLE partialProvider = Provider("V2TestOES");
  OESSESSION_HANDLE leanSession = Session(leanProvider);
  OESSESSION_HANDLE partialSession = Session(partialProvider);

  // Signing needs none of what they lack: the lean one signs after the
  // login, the parameter exchange passed over.
  SignInputs inputs = MakeSignInputs("v4-seal-1", TestDigest());
  CCA_String value;
  EXPECT_TRUE(device->Sign(&context, leanProvider, leanSession, inputs.field, value)) << context.ErrorText();
  EXPECT_EQ(callback.logins, 1);
  SignInputs v2Inputs = MakeSignInputs("v2-seal-1", TestDigest());
  EXPECT_TRUE(device->Sign(&context, partialProvider, partialSession, v2Inputs.field, value)) << context.ErrorText();
  EXPECT_TRUE(device->CheckFuncExistEx(&context, leanProvider, rf::kFnSign));
  EXPECT_TRUE(device->CheckFuncExistEx(&context, partialProvider, rf::kFnSign));

  using Call = std::function<bool()>;
  const struct {
    const char* name;
    OESPLUGIN_HANDLE provider;
    int function;  // 0: no entry of its own
    Call call;
  } lacking[] = {
      {"GetParamNameList", leanProvider, rf::kFnGetParamNameList,
       [&] {
         CCA_String names;
         return device->GetParamNameList(&context, leanProvider, leanSession, names) == 0;
       }},
      {"SetExtendParam", leanProvider, rf::kFnSetExtendParam,
       [&] { return device->SetExtendParam(&context, leanProvider, leanSession, "reason", "x") == 0; }},
      {"GetSignInfo", leanProvider, rf::kFnGetSignInfo,
       [&] {
         SignatureInfo info;
         return device->GetSignInfo(&context, leanProvider, leanSession, value, &info);
       }},
      {"Degist_Init", leanProvider, 0,
       [&] { return device->Degist_Init(&context, leanProvider, leanSession, 1, "1.2.156.10197.1.401"); }},
      {"Verify", partialProvider, rf::kFnVerify,
       [&] {
         return VerifyThrough(device, &context, partialProvider, partialSession, "V2SV:x", "", TestDigest(), false);
       }},
  };
  for (const auto& entry : lacking) {
    SCOPED_TRACE(entry.name);
    context.Clear();
    EXPECT_FALSE(entry.call());
    EXPECT_EQ(context.OESErrorCode(), RF_OES_UNSUPPORTED);
    EXPECT_THAT(context.OESErrorMessage(), StartsWith("Not supported by the OES component "));
    if (entry.function != 0) {
      EXPECT_FALSE(device->CheckFuncExistEx(&context, entry.provider, entry.function));
    }
  }
}

#if !defined(_WIN32)

// A file that others could change, or whose folder they could, is skipped
// with the reason, as ssh refuses such key files; when root runs the
// loader, so is a file root does not own. OES_INSECURE_PATHS=1 turns the
// check off.
TEST_F(LoadingTest, FilesOthersCouldChangeAreSkipped) {
  const std::string safe = dir.Sub("safe");
  const std::string open = dir.Sub("open");
  const std::string shared = dir.Sub("shared");
  ASSERT_EQ(chmod(safe.c_str(), 0755), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0770), 0);
  auto copy = [&](const char* built, const std::string& name, mode_t mode) {
    const std::string path = dir.Copy(built, name);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  };
  struct Row {
    std::string path;
    std::string reason;
  };
  std::vector<Row> rows;
  // In load order: the module files, then the libraries.
  copy(TEST_COMPONENT_V2, Lib("open/lib_v2"), 0755);
  const std::string viaModule =
      dir.Write("safe/a.module", R"({"library": "../open/)" + Lib("lib_v2") + R"(", "name": "Via"})");
  rows.push_back({viaModule, "its library " + open + "/" + Lib("lib_v2") + ": its folder " + open +
                                 " is writable by group or others (mode 0777)"});
  const std::string writableModule = dir.Write("safe/b.module", R"({"library": "elsewhere.so"})");
  ASSERT_EQ(chmod(writableModule.c_str(), 0646), 0);
  rows.push_back({writableModule, "the file is writable by group or others (mode 0646)"});
  rows.push_back(
      {copy(TEST_COMPONENT_V4, Lib("safe/c_writable"), 0775), "the file is writable by group or others (mode 0775)"});
  copy(TEST_COMPONENT_V4, Lib("open/target"), 0755);
  rows.push_back({dir.Link(open + "/" + Lib("target"), Lib("safe/d_link")),
                  "its folder " + open + " is writable by group or others (mode 0777)"});
  if (geteuid() == 0) {
    const std::string foreign = copy(TEST_COMPONENT_V4, Lib("safe/e_foreign"), 0755);
    ASSERT_EQ(chown(foreign.c_str(), 1, 1), 0);
    rows.push_back({foreign, "the file is not owned by root (owner 1)"});
  }
  const std::string good = copy(TEST_COMPONENT_V4, Lib("safe/z_good"), 0755);
  const std::string inShared = copy(TEST_COMPONENT_V2, Lib("shared/v2"), 0755);
  Load(safe + ";" + shared);

  const std::vector<std::string> lines = ComponentLines();
  ASSERT_EQ(lines.size(), rows.size() + 2) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(lines[i], Skipped(rows[i].path, rows[i].reason));
  EXPECT_EQ(lines[rows.size()], Loaded(good, "V4TestOES (V4 interface, protocol 4)"));
  EXPECT_EQ(lines[rows.size() + 1],
            Skipped(inShared, "its folder " + shared + " is writable by group or others (mode 0770)"));

  SetEnv("OES_INSECURE_PATHS", "1");
  SetEnv("OES_HOME", shared + ";" + open);
  CRF_OESPlugins plugins;
  ASSERT_TRUE(plugins.Init(false, "", "", ""));
  UnsetEnv("OES_INSECURE_PATHS");
  EXPECT_THAT(plugins.GetOESPlugins(), ElementsAre("V2TestOES", "V4TestOES"));
}

#endif

}  // namespace
}  // namespace oestest
