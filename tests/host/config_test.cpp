#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "zmofdapi/zm_config.h"

namespace {

std::string Value(ZMConfig& config, const char* key) { return config.GetString(key).Bytes(); }

TEST(ConfigTest, ParsesSectionsCommentsAndWhitespace) {
  ZMConfig config;
  const std::string text =
      "\xEF\xBB\xBF"
      "top = before any section\n"
      "; a comment = not a value\n"
      "# another = not a value\n"
      "   [signwrapper]   \r\n"
      "  localmode\t=\t yes \r\n"
      "path = /opt/a;b#c\n"
      "\n"
      "pair = k=v\n"
      "empty =\n"
      "[ log ]\n"
      "level=3\n"
      "  ; indented comment\n"
      "[signwrapper]\n"
      "port = 9000\n";
  EXPECT_TRUE(config.LoadText(text));

  const std::pair<const char*, const char*> expected[] = {
      {"top", "before any section"},
      {"signwrapper/localmode", "yes"},
      {"signwrapper/path", "/opt/a;b#c"},
      {"signwrapper/pair", "k=v"},
      {"signwrapper/empty", ""},
      {"log/level", "3"},
      {"signwrapper/port", "9000"},
  };
  for (const auto& entry : expected) EXPECT_EQ(Value(config, entry.first), entry.second) << entry.first;
  EXPECT_TRUE(config.Has("signwrapper/empty"));
  EXPECT_FALSE(config.Has("a comment"));
  EXPECT_FALSE(config.Has("another"));
  EXPECT_FALSE(config.Has("; a comment"));
  EXPECT_FALSE(config.Has("localmode"));  // it belongs to its section
  EXPECT_FALSE(config.Has("signwrapper/level"));
}

TEST(ConfigTest, MissingKeysAreEmptyAndFalse) {
  ZMConfig config;
  config.Set("a/b", "1");
  EXPECT_EQ(config.GetString("a/c").GetLength(), 0);
  EXPECT_FALSE(config.GetBool("a/c"));
  EXPECT_EQ(config.GetString(nullptr).GetLength(), 0);
  EXPECT_FALSE(config.GetBool(nullptr));
  EXPECT_FALSE(config.GetBool("A/B"));  // keys compare exactly
}

TEST(ConfigTest, BoolSpellings) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true},      {"true", true},  {"TRUE", true},  {"True", true},   {"yes", true},  {"YeS", true},
      {"on", true},     {"ON", true},    {" on ", true},  {"0", false},     {"false", false}, {"no", false},
      {"off", false},   {"", false},     {"2", false},    {"y", false},     {"t", false},   {"truex", false},
      {"yes please", false}, {"01", false},
  };
  for (const auto& entry : cases) {
    ZMConfig config;
    config.Set("k", entry.first);
    EXPECT_EQ(config.GetBool("k"), entry.second) << '"' << entry.first << '"';
  }
}

TEST(ConfigTest, MalformedLinesAreReportedAndSkipped) {
  ZMConfig config;
  EXPECT_FALSE(config.LoadText("good = 1\nno equals sign\n= nameless\n[unclosed\nafter = 2\n"));
  EXPECT_EQ(Value(config, "good"), "1");
  EXPECT_EQ(Value(config, "after"), "2");  // the unclosed section changed nothing
  EXPECT_FALSE(config.Has("no equals sign"));
  EXPECT_FALSE(config.Has(""));
}

TEST(ConfigTest, LaterValuesReplaceEarlierOnes) {
  ZMConfig config;
  config.Set("s/k", "code");
  ASSERT_TRUE(config.LoadText("[s]\nk = first\nk = second\n"));
  EXPECT_EQ(Value(config, "s/k"), "second");
  config.Set("s/k", "code again");
  EXPECT_EQ(Value(config, "s/k"), "code again");
}

TEST(ConfigTest, ValuesKeepTheirBytes) {
  ZMConfig config;
  config.Set("bin", std::string("a\0b", 3));
  EXPECT_EQ(config.GetString("bin").GetLength(), 3);
  EXPECT_EQ(Value(config, "bin"), std::string("a\0b", 3));
}

// Files are read by UTF-8 path and as bytes: a name outside ASCII, and
// Windows line ends in the file.
TEST(ConfigTest, LoadsFiles) {
  oestest::TempDir dir("zmconfig_test");
  const std::string path = dir.File("\xE9\x85\x8D\xE7\xBD\xAE host.ini");
  {
    std::ofstream file(oestest::FsPath(path), std::ios::binary);
    file << "[signwrapper]\r\nlocalmode = on\r\nport = 9000\r\n";
  }
  ZMConfig config;
  EXPECT_TRUE(config.LoadFile(path));
  EXPECT_TRUE(config.GetBool("signwrapper/localmode"));
  EXPECT_EQ(Value(config, "signwrapper/port"), "9000");
}

// What cannot be read leaves the values as they were: a missing file, a
// folder, an empty path, and a path whose part before a zero byte names a
// readable file.
TEST(ConfigTest, UnreadableFilesAreReported) {
  oestest::TempDir dir("zmconfig_test");
  const std::string path = dir.File("host.ini");
  {
    std::ofstream file(oestest::FsPath(path), std::ios::binary);
    file << "k = from the file\n";
  }
  const std::string paths[] = {dir.File("missing.ini"), dir.Path(), "", path + std::string("\0.other", 7)};
  for (const std::string& bad : paths) {
    SCOPED_TRACE(bad);
    ZMConfig config;
    config.Set("k", "kept");
    EXPECT_FALSE(config.LoadFile(bad));
    EXPECT_EQ(Value(config, "k"), "kept");
  }
}

}  // namespace
