// The parsers of outside data in the component loading: module files, the
// lists and texts components return, the host's extended-parameter values,
// search paths. Each bad row names the rule it breaks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "call_trace.h"
#include "component_search.h"
#include "component_text.h"
#include "gb18030.h"
#include "module_file.h"

namespace oescomp {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

// Two inputs bracket the parser: one sets every key that ModuleFile stores, the other sets only
// "library" and so pins the defaults.
TEST(ModuleFileTest, ReadsEveryKey) {
  ModuleFile module;
  std::string error;
  // The raw string holds a newline between members and an unknown "other" key with a nested null;
  // neither makes the parse fail.
  ASSERT_TRUE(ParseModuleFile(R"({"library": "/opt/oes/libvendor.so", "name": "Vendor_OES", "enable": false,
      "interface": "v4", "offline": -3, "init": {"store": "/srv", "list": [1, 2]}, "other": {"x": [null]}})",
                              module, error))
      << error;
  EXPECT_EQ(module.library, "/opt/oes/libvendor.so");
  EXPECT_EQ(module.name, "Vendor_OES");
  EXPECT_FALSE(module.enable);
  EXPECT_EQ(module.interfaceSet, InterfaceChoice::kV4);
  EXPECT_TRUE(module.hasOffline);
  EXPECT_EQ(module.offline, -3);
  EXPECT_TRUE(module.hasInit);
  // The "init" object comes back re-serialized rather than as its source text: the spaces are gone
  // and the keys are sorted, so "list" precedes "store" although the input has them the other way
  // round.
  EXPECT_EQ(module.init, R"({"list":[1,2],"store":"/srv"})");

  ModuleFile minimal;
  // The three bytes EF BB BF must be skipped before parsing. With only "library" given, the module
  // is enabled, its interface is kAuto, and the two has flags tell an absent key from a given one.
  ASSERT_TRUE(ParseModuleFile("\xEF\xBB\xBF{\"library\": \"lib.so\"}", minimal, error)) << error;  // with a BOM
  EXPECT_EQ(minimal.library, "lib.so");
  EXPECT_TRUE(minimal.name.empty());
  EXPECT_TRUE(minimal.enable);
  EXPECT_EQ(minimal.interfaceSet, InterfaceChoice::kAuto);
  EXPECT_FALSE(minimal.hasOffline);
  EXPECT_FALSE(minimal.hasInit);
}

TEST(ModuleFileTest, RefusesWhatIsNotAModuleFile) {
  // Ten thousand brackets nested 5000 deep: the text is valid JSON, so the parser must get through
  // the nesting and then refuse it for its type, not for its syntax.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const struct {
    std::string text;
    // Byte positions count from 1 and name the byte where reading stopped. The unfinished object
    // has 18 bytes, so its error is at 19, one past the end. In "} trailing" the t is byte 21, but
    // "tr" could still begin "true", so the error falls on the a at byte 23.
    std::string error;
  } cases[] = {
      {"", "not valid JSON (at byte 1)"},                         // empty
      {"{\"library\": \"x.so\"", "not valid JSON (at byte 19)"},  // unfinished
      {"{\"library\": \"x.so\"} trailing", "not valid JSON (at byte 23)"},
      {"{\"library\": \"\xFF\"}", "not valid JSON (at byte 14)"},       // not UTF-8
      {"{\"library\": \"x.so\", \"n\": 1e400}", "not valid JSON (a number out of range)"},
      {"[\"library\", \"x.so\"]", "not a JSON object"},                // an array
      {deep, "not a JSON object"},                                    // deep, but still not an object
      {"{}", "names no \"library\""},                                 // no library
      {"{\"library\": \"\"}", "\"library\" is not a non-empty string"},
      {"{\"library\": 7}", "\"library\" is not a non-empty string"},
      {"{\"library\": \"x\\u0000.so\"}", "\"library\" holds a zero character"},  // would cut the path
      {"{\"library\": \"x.so\", \"name\": \"\"}", "\"name\" is not a non-empty string"},
      {"{\"library\": \"x.so\", \"name\": [\"n\"]}", "\"name\" is not a non-empty string"},
      {"{\"library\": \"x.so\", \"enable\": \"no\"}", "\"enable\" is not true or false"},
      {"{\"library\": \"x.so\", \"enable\": 0}", "\"enable\" is not true or false"},
      {"{\"library\": \"x.so\", \"interface\": \"V4\"}", "\"interface\" is not \"v2\" or \"v4\""},
      {"{\"library\": \"x.so\", \"interface\": 4}", "\"interface\" is not \"v2\" or \"v4\""},
      {"{\"library\": \"x.so\", \"offline\": 1.5}", "\"offline\" is not an integer"},
      {"{\"library\": \"x.so\", \"offline\": 4294967296}", "\"offline\" is not an integer"},
      {"{\"library\": \"x.so\", \"offline\": \"2\"}", "\"offline\" is not an integer"},
      {"{\"library\": \"x.so\", \"init\": \"store=/srv\"}", "\"init\" is not a JSON object"},
      {"{\"library\": \"x.so\", \"init\": null}", "\"init\" is not a JSON object"},
      {"{\"library\": \"x.so\", \"pad\": \"" + std::string(kMaxModuleFileSize, ' ') + "\"}",
       "larger than 65536 bytes"},
  };
  for (const auto& entry : cases) {
    // The cut keeps failure output readable, as some rows are thousands of bytes long.
    SCOPED_TRACE(entry.text.substr(0, 60));
    ModuleFile module;
    // A marker value: a refused text must leave the caller's module as it was, even where
    // "library" itself was valid and a later key was wrong.
    module.library = "untouched";
    std::string error;
    EXPECT_FALSE(ParseModuleFile(entry.text, module, error));
    EXPECT_EQ(error, entry.error);
    EXPECT_EQ(module.library, "untouched");
  }
}

// A system without a GB18030 converter keeps ASCII and replaces every other
// byte of a text that is not UTF-8 (the last column).
constexpr char kNoGb18030[] =
    "no GB18030 converter on this system (Wine 8 has no code page 54936; Windows has): its texts were checked as "
    "ASCII with every other byte replaced";

// UTF-8 is tried first and GB18030 only when the bytes are not valid UTF-8. The same two
// characters appear in both encodings and must give the same text.
TEST(ComponentTextTest, Utf8IsKeptAndOtherTextIsReadAsGb18030) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    // Rows with zero bytes pass an explicit length, because building a std::string from a plain
    // literal stops at the first zero. Zeros at the end are dropped, while one inside the text
    // stays.
    std::string bytes;
    std::string text;
    // ASCII bytes survive here even inside a multi-byte sequence: 81 30 81 30 gives a replacement,
    // "0", a replacement, "0", where a converter yields one character.
    std::string withoutConverter;
  } cases[] = {
      {"plain", "plain", "plain"},
      {std::string("trailing zeros\0\0", 16), "trailing zeros", "trailing zeros"},
      {std::string("inner\0zero", 10), std::string("inner\0zero", 10), std::string("inner\0zero", 10)},
      {"\xE8\xB4\xA2\xE5\x8A\xA1", "\xE8\xB4\xA2\xE5\x8A\xA1", "\xE8\xB4\xA2\xE5\x8A\xA1"},  // UTF-8 财务
      {"\xB2\xC6\xCE\xF1", "\xE8\xB4\xA2\xE5\x8A\xA1", r + r + r + r},                       // GB18030 财务
      {"\x81\x30\x81\x30", "\xC2\x80", r + "0" + r + "0"},  // a four-byte GB18030 sequence
      {"ok\xFF", "ok" + r, "ok" + r},                       // neither: U+FFFD
      {"\xB2", r, r},                                       // cut off
      {"\xC0\xAF", "\xE8\x9C\xA1", r + r},                  // an overlong '/': GB18030 蜡
      {"\xED\xA0\x80", "\xE9\xA0\x8E" + r, r + r + r},      // a surrogate: GB18030 頎, then a lone 0x80
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(::testing::PrintToString(entry.bytes));
    const std::string text = ComponentText(entry.bytes);
    EXPECT_EQ(text, HaveGb18030Converter() ? entry.text : entry.withoutConverter);
    // This holds on both paths, with or without a converter, so callers can rely on UTF-8 whatever
    // bytes the component returned.
    EXPECT_TRUE(IsValidUtf8(text));
  }
  // The skip comes after the loop, so the fallback column is still checked and the run is then
  // reported as skipped rather than passed.
  if (!HaveGb18030Converter()) GTEST_SKIP() << kNoGb18030;
}

// A zero byte between items selects the zero-separated form; otherwise ';' separates. In "A;a;B;b"
// with one zero at the end, that zero is only a terminator, so the text still splits at ';' into
// four items.
TEST(ComponentTextTest, ListsInBothSeparatorForms) {
  const struct {
    std::string bytes;
    std::vector<std::string> items;
  } cases[] = {
      {std::string("A\0a\0B\0b\0\0", 9), {"A", "a", "B", "b"}},
      {std::string("A;a;B;b\0", 8), {"A", "a", "B", "b"}},
      {"A;a", {"A", "a"}},                                              // no terminator at all
      {std::string("A\0a;b\0\0", 7), {"A", "a;b"}},                     // zero bytes: ';' is text
      {std::string("A\0\0B\0b\0\0", 8), {"A", "", "B", "b"}},           // an empty item stays in place
      {std::string("\0\0", 2), {}},
      {"", {}},
      {"single", {"single"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(::testing::PrintToString(entry.bytes));
    // Empty items must keep their place because IdNameList reads the items as identifier and name
    // in turn; dropping one would shift every later pair.
    EXPECT_THAT(SplitList(entry.bytes), ElementsAreArray(entry.items));
  }
  // Names become texts; identifiers keep their bytes.
  EXPECT_THAT(IdNameList(std::string("\xB2\xC6\0\xB2\xC6\0", 6)),
              ElementsAre("\xB2\xC6", HaveGb18030Converter() ? "\xE8\xB4\xA2" : "\xEF\xBF\xBD\xEF\xBF\xBD"));
  if (!HaveGb18030Converter()) GTEST_SKIP() << kNoGb18030;
}

// The names the component asked for are matched against the host's single value text. With several
// names each part needs a key that was asked for; with one name, text without that key is taken
// whole, including its ';' and '='.
TEST(ComponentTextTest, ExtendedParameterValues) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* names;
    const char* values;
    bool ok;
    // Pairs follow the order of the values, not of the names: "B=2;A=1;" gives B first, and the
    // last ';' adds no pair. Only the first '=' splits, so "A=x=y" gives A the value "x=y".
    Pairs pairs;
  } cases[] = {
      {"A;B", "A=1;B=2", true, {{"A", "1"}, {"B", "2"}}},
      {"A;B", "B=2;A=1;", true, {{"B", "2"}, {"A", "1"}}},
      {"A", "A=x=y", true, {{"A", "x=y"}}},
      {"A", "whole; text = kept", true, {{"A", "whole; text = kept"}}},  // one name: the whole value
      {"A", "", true, {{"A", ""}}},
      {"A;B", "A=1;C=3", false, {}},  // C was not asked for
      {"A;B", "1;2", false, {}},      // two names need keyed values
      {"", "", true, {}},
      {"", "A=1", false, {}},  // values without names
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.names) + " / " + entry.values);
    Pairs pairs;
    EXPECT_EQ(PairExtendParams(entry.names, entry.values, pairs), entry.ok);
    // After a refusal the test makes no claim about the contents of pairs, so callers should look
    // at the result first.
    if (entry.ok) {
      EXPECT_EQ(pairs, entry.pairs);
    }
  }
}

// The type is judged from the leading bytes alone, and data that matches no known type gives an
// empty string.
TEST(ComponentTextTest, PictureTypes) {
  EXPECT_EQ(ImageTypeOf("\x89PNG\r\n\x1A\nrest"), "PNG");
  EXPECT_EQ(ImageTypeOf("\xFF\xD8\xFF\xE0"), "JPG");
  EXPECT_EQ(ImageTypeOf("GIF89a..."), "GIF");
  EXPECT_EQ(ImageTypeOf("GIF87a..."), "GIF");
  // Two letters are a weak signature, so "BM" counts only with enough bytes behind it; this row
  // has 32 in total.
  EXPECT_EQ(ImageTypeOf("BM" + std::string(30, '\0')), "BMP");
  EXPECT_EQ(ImageTypeOf("BM"), "");  // shorter than a BMP header
  // Three bytes of the PNG signature are not enough.
  EXPECT_EQ(ImageTypeOf("\x89PN"), "");
  EXPECT_EQ(ImageTypeOf(""), "");
}

TEST(SearchPathTest, EntriesAndSeparators) {
#if defined(_WIN32)
  // ';' alone: a ':' belongs to a drive letter.
  EXPECT_THAT(SplitSearchPath("C:\\a;D:/b;;c:"), ElementsAre("C:\\a", "D:/b", "c:"));
  // Empty entries are dropped wherever they stand: at the start, in the middle or at the end.
  EXPECT_THAT(SplitSearchPath(";;C:\\a;"), ElementsAre("C:\\a"));
#else
  // Outside Windows both ';' and ':' separate, and one text may mix them.
  EXPECT_THAT(SplitSearchPath("/a;/b:/c"), ElementsAre("/a", "/b", "/c"));
  EXPECT_THAT(SplitSearchPath(";;/a;:"), ElementsAre("/a"));
#endif
  // An empty text gives no entries, not one empty entry.
  EXPECT_THAT(SplitSearchPath(""), ElementsAre());
  // A space does not separate, and a relative entry is returned as written.
  EXPECT_THAT(SplitSearchPath("relative dir"), ElementsAre("relative dir"));
}

TEST(TraceTextTest, BlocksAndArguments) {
  // With no bytes to mix in, the hash is the 32-bit FNV offset basis; the next row adds one round
  // of xor and multiply.
  EXPECT_EQ(Fnv1a("", 0), 0x811C9DC5u);
  EXPECT_EQ(Fnv1a("a", 1), 0xE40C292Cu);
  // A block is traced as its length, a colon and its hash in lower-case hex, so its content stays
  // out of the trace. An empty block is just "0", with no hash.
  EXPECT_EQ(BlockText("", 0), "0");
  EXPECT_EQ(BlockText("a", 1), "1:e40c292c");
  // SecretArg takes only the name, so neither the value nor its length can reach the trace line.
  EXPECT_EQ(TraceArgText(SecretArg("pin")), "pin=***");
  EXPECT_EQ(TraceArgText(NumberArg("online", -2)), "online=-2");
  // The temporary string lives until the end of the full expression, so it must be formatted
  // within the same statement, as here, unless the argument keeps a copy.
  EXPECT_EQ(TraceArgText(BytesArg("digest", std::string("a"))), "digest=1:e40c292c");
  // The handle is a made-up address: it may be printed but not dereferenced.
  EXPECT_EQ(TraceArgText(HandleArg("session", reinterpret_cast<void*>(0xAB0))), "session=0xab0");
}

}  // namespace
}  // namespace oescomp
