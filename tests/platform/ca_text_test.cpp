// The shared text rules of zmbase_text: strict UTF-8, displayable text,
// ASCII case and counts with their noun.
#include "ca_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(CaTextTest, StrictUtf8) {
  const struct {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"\x7F", true},
      {"\xC2\x80", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE0\x9F\xBF", false},      // overlong three bytes
      {"\xF0\x8F\xBF\xBF", false},  // overlong four bytes
      {"\xC1\xBF", false},          // overlong two bytes
      {"\xED\xBF\xBF", false},      // surrogate
      {"\x80", false},              // continuation first
      {"\xE2\x82", false},          // cut off
      {"\xE2\x28\xA1", false},      // not a continuation
      // The same past and across runs of eight ASCII bytes.
      {"01234567\x80", false},                  // continuation first
      {"0123456789abcdef\xED\xBF\xBF", false},  // surrogate
      {"01234567\xC1\xBF", false},              // overlong two bytes
      {"0123456\xE2\x82\xAC-9abcdef", true},    // U+20AC across the first eight
      {"0123456\xF4\x8F\xBF\xBF", true},        // U+10FFFF across the first eight
      {"0123456\xE2\x82", false},               // cut off
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(CA_IsValidUtf8(entry.bytes), entry.valid) << ::testing::PrintToString(std::string(entry.bytes));
  }
  EXPECT_TRUE(CA_IsValidUtf8(std::string("zero\0inside", 11)));
}

TEST(CaTextTest, DisplayableIsStrictUtf8WithoutControls) {
  const struct {
    std::string text;
    bool displayable;
  } cases[] = {
      {"", true},
      {"Demo Seal \xE8\xB4\xA2\xE5\x8A\xA1", true},
      {"tab\tinside", true},
      {"\x7F", true},      // DEL is not a C0 control
      {"\xC2\x85", true},  // nor is U+0085
      {"line\nend", false},
      {"\r", false},
      {"\x1B[31m", false},  // an escape sequence
      {std::string("zero\0inside", 11), false},
      {"0123456789abcdef\x01", false},  // past a run of eight ASCII bytes
      {"\xED\xA0\x80", false},          // a surrogate: not UTF-8 at all
      {"\xF5\x80\x80\x80", false},      // beyond U+10FFFF
      {"\xC0\x80", false},              // an overlong zero byte
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(CA_IsDisplayableUtf8(entry.text), entry.displayable) << ::testing::PrintToString(entry.text);
  }
}

TEST(CaTextTest, AsciiCaseOnly) {
  EXPECT_EQ(CA_AsciiLowered("OFD.xml AZaz@[`{09"), "ofd.xml azaz@[`{09");
  // Bytes beyond ASCII are never folded: "Ä" in UTF-8 and Latin-1 stays.
  EXPECT_EQ(CA_AsciiLowered("\xC3\x84\xC4"), "\xC3\x84\xC4");

  const struct {
    std::string a;
    std::string b;
    int order;  // sign of CA_CompareNoCase(a, b)
  } cases[] = {
      {"", "", 0},
      {"softoes", "SoftOES", 0},
      {"SM3", "sm3", 0},
      {"a", "B", -1},  // folded: 'a' < 'b', though 'B' < 'a' as bytes
      {"Z", "a", 1},
      {"abc", "ABCD", -1},                                  // the shorter first
      {"[", "a", -1},                                       // '[' (0x5B) is not folded onto '{'
      {"\xC3\x84", "\xC3\xA4", -1},                         // Ä and ä differ
      {std::string("a\0b", 3), std::string("A\0B", 3), 0},  // zero bytes are bytes
      {"\x80", "a", 1},                                     // unsigned bytes
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(::testing::PrintToString(entry.a) + " vs " + ::testing::PrintToString(entry.b));
    EXPECT_EQ(Sign(CA_CompareNoCase(entry.a, entry.b)), entry.order);
    EXPECT_EQ(Sign(CA_CompareNoCase(entry.b, entry.a)), -entry.order);
    EXPECT_EQ(CA_EqualsNoCase(entry.a, entry.b), entry.order == 0);
  }
}

TEST(CaTextTest, CountsTakeThePluralUnlessOne) {
  const struct {
    unsigned long long count;
    const char* one;
    const char* many;
    const char* text;
  } cases[] = {
      {0, "file", "files", "0 files"},
      {1, "file", "files", "1 file"},
      {2, "file", "files", "2 files"},
      {1, "try", "tries", "1 try"},
      {3, "try", "tries", "3 tries"},
      {11, "try", "tries", "11 tries"},  // only exactly one is singular
      {21, "problem", "problems", "21 problems"},
      {18446744073709551615ull, "byte", "bytes", "18446744073709551615 bytes"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.text);
    EXPECT_EQ(CA_CountText(entry.count, entry.one, entry.many), entry.text);
  }
}

}  // namespace
