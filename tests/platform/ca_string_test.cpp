/*
 * Pins down how CCA_String treats text as counted bytes: zeros inside the text survive,
 * out-of-range positions are clipped, and null counts as empty. Substring and comparison rules are
 * tables of cases run through one loop, so a new rule is a new row. Bytes() supplies the exact
 * content for most checks, because c_str() read as a C string would stop at the first zero.
 */
#include "base/ca_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The explicit length is needed: built from the literal alone, the string would end after "ab".
const std::string kWithZeros("ab\0cd\0", 6);

TEST(CCA_StringTest, ConstructionFromNullOrNegativeLengthIsEmpty) {
  EXPECT_TRUE(CCA_String(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_TRUE(CCA_String(nullptr, 5).IsEmpty());
  EXPECT_TRUE(CCA_String("abc", -1).IsEmpty());
  CCA_String s("x");
  s = static_cast<const char*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_STREQ("", s.c_str());
}

TEST(CCA_StringTest, EmbeddedZerosSurviveCopyAssignAndMid) {
  CCA_String original(kWithZeros.data(), static_cast<int>(kWithZeros.size()));
  ASSERT_EQ(6, original.GetLength());

  CCA_String copied(original);
  CCA_String assigned;
  assigned = original;
  CCA_String moved(std::move(copied));
  for (const CCA_String* s : {&original, &assigned, &moved}) {
    EXPECT_EQ(kWithZeros, s->Bytes());
    // The byte behind the last one, index 6 here, must be a terminator even though the text
    // already holds zeros.
    EXPECT_EQ('\0', s->c_str()[s->GetLength()]);
  }
  // The bytes are a, b, 0, c, d, 0 at positions 0 to 5, so three bytes from position 2 are a zero,
  // c and d.
  EXPECT_EQ(std::string("\0cd", 3), original.Mid(2, 3).Bytes());
  EXPECT_EQ(std::string("d\0", 2), original.Mid(4).Bytes());
  EXPECT_EQ(std::string("ab\0", 3), original.Left(3).Bytes());
  EXPECT_EQ(2, original.Find('\0'));
  EXPECT_EQ(5, original.Find('\0', 3));
  EXPECT_EQ(3, original.Find("cd"));

  // Text comparison covers the full length, not just up to the first zero.
  EXPECT_FALSE(original == "ab");
  EXPECT_TRUE(original != "ab");
  EXPECT_FALSE("ab" == original);
  EXPECT_TRUE(CCA_String("ab") == "ab");
  EXPECT_TRUE("ab" == CCA_String("ab"));
}

// Bytes handed over in either direction keep every byte, their buffer
// (nothing is copied) and leave the giver empty.
TEST(CCA_StringTest, BytesMoveInAndOutWithoutACopy) {
  // A short string keeps its bytes inside the object, where a move changes their address. The
  // length forces a separate buffer, which makes comparing pointers meaningful.
  std::string bytes = kWithZeros + std::string(100, 'x');  // past any short-string buffer
  const char* buffer = bytes.data();
  CCA_String taken(std::move(bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(kWithZeros + std::string(100, 'x'), taken.Bytes());
  EXPECT_EQ(buffer, taken.c_str());

  std::string out = taken.TakeBytes();
  EXPECT_EQ(buffer, out.data());
  EXPECT_EQ(kWithZeros + std::string(100, 'x'), out);
  EXPECT_TRUE(taken.IsEmpty());
  EXPECT_EQ('\0', taken.c_str()[0]);
}

TEST(CCA_StringTest, SelfAssignmentFromOwnText) {
  CCA_String s("hello");
  // The source points into the buffer being replaced, so the assignment must not drop the old text
  // before it has read it.
  s = s.c_str();
  EXPECT_EQ("hello", s.Bytes());
}

enum class Call { kMid, kMidToEnd, kLeft };

struct SubstringCase {
  Call call;
  int first;  // the count for Left
  int count;  // only for Mid(first, count)
  const char* expected;
};

// A negative start counts as 0 and the count is not shortened for it, so Mid(-5, 3) gives "012". A
// count of zero or less gives nothing, and one that is too large stops at the end. Mid(5, kMax)
// would overflow if start and count were simply added.
TEST(CCA_StringTest, SubstringsClipOutOfRangeRequests) {
  const CCA_String s("0123456789");
  const int kMax = 2147483647;
  // Written as a subtraction because 2147483648 does not fit in an int before the minus sign is
  // applied.
  const int kMin = -kMax - 1;
  const std::vector<SubstringCase> cases = {
      {Call::kMid, 0, 3, "012"},
      {Call::kMid, 7, 3, "789"},
      {Call::kMid, 7, 10, "789"},
      {Call::kMid, 9, 1, "9"},
      {Call::kMid, 10, 1, ""},
      {Call::kMid, 11, 2, ""},
      {Call::kMid, -5, 3, "012"},
      {Call::kMid, 3, 0, ""},
      {Call::kMid, 3, -1, ""},
      {Call::kMid, 0, 1000000, "0123456789"},
      {Call::kMid, 5, kMax, "56789"},
      {Call::kMid, kMax, kMax, ""},
      {Call::kMid, kMin, 2, "01"},
      {Call::kMid, 2, kMin, ""},
      {Call::kMidToEnd, 4, 0, "456789"},
      {Call::kMidToEnd, -1, 0, "0123456789"},
      {Call::kMidToEnd, 10, 0, ""},
      {Call::kMidToEnd, kMax, 0, ""},
      {Call::kLeft, 4, 0, "0123"},
      {Call::kLeft, 0, 0, ""},
      {Call::kLeft, -4, 0, ""},
      {Call::kLeft, kMax, 0, "0123456789"},
  };
  for (const SubstringCase& c : cases) {
    CCA_String result;
    switch (c.call) {
      case Call::kMid:
        result = s.Mid(c.first, c.count);
        break;
      case Call::kMidToEnd:
        result = s.Mid(c.first);
        break;
      case Call::kLeft:
        result = s.Left(c.first);
        break;
    }
    EXPECT_EQ(std::string(c.expected), result.Bytes())
        << "call " << static_cast<int>(c.call) << " first " << c.first << " count " << c.count;
  }
}

// The way seal dates are taken apart: yyyyMMddHHmmss.
std::vector<std::string> SplitDate(const CCA_String& date) {
  // Relies on clipping instead of checking the length: "2024022" gives 2024, 02 and 2, then three
  // empty fields.
  return {date.Left(4).Bytes(),   date.Mid(4, 2).Bytes(),  date.Mid(6, 2).Bytes(),
          date.Mid(8, 2).Bytes(), date.Mid(10, 2).Bytes(), date.Mid(12, 2).Bytes()};
}

TEST(CCA_StringTest, DateSplitIntoFields) {
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((std::vector<std::string>{"2024", "02", "29", "23", "59", "07"}),
            SplitDate(CCA_String("20240229235907")));
  EXPECT_EQ((std::vector<std::string>{"2024", "02", "2", "", "", ""}), SplitDate(CCA_String("2024022")));
  EXPECT_EQ((std::vector<std::string>{"20", "", "", "", "", ""}), SplitDate(CCA_String("20")));
  EXPECT_EQ((std::vector<std::string>{"", "", "", "", "", ""}), SplitDate(CCA_String()));
}

TEST(CCA_StringTest, FindClipsStartAndHandlesMissingText) {
  const CCA_String s("abcabc");
  // The search starts at position 1 and finds the second "abc" at 3. From position 4 just "bc" is
  // left, so the result is -1, as it is for a start at or past the end.
  EXPECT_EQ(3, s.Find("abc", 1));
  EXPECT_EQ(0, s.Find("abc", -7));
  EXPECT_EQ(-1, s.Find("abc", 4));
  EXPECT_EQ(-1, s.Find("abc", 1000));
  EXPECT_EQ(-1, s.Find(static_cast<const char*>(nullptr)));
  EXPECT_EQ(-1, s.Find("abcd"));
  EXPECT_EQ(5, s.Find('c', 3));
  EXPECT_EQ(-1, s.Find('c', 6));
  EXPECT_EQ(-1, s.Find('c', 2147483647));
  EXPECT_EQ(-1, CCA_String().Find('a'));
}

struct CompareCase {
  std::string a;
  std::string b;
  int exact;   // sign of Compare
  int folded;  // sign of CompareNoCase
};

// Reduces a result to -1, 0 or 1, so the tests depend on the sign of a comparison and not on its
// size.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CCA_StringTest, CompareAndCompareNoCase) {
  // "ABCD" against "abc" is negative by bytes (65 before 97) but positive once case is folded,
  // because it is longer. The last row fixes the direction of folding: '[' is 91, above 'A' at 65
  // but below 'a' at 97, so letters must fold to lower case.
  const std::vector<CompareCase> cases = {
      {"abc", "abc", 0, 0},
      {"abc", "ABC", 1, 0},
      {"ABC", "abd", -1, -1},
      {"abc", "abcd", -1, -1},
      {"ABCD", "abc", -1, 1},
      {"", "", 0, 0},
      {"", "a", -1, -1},
      {std::string("a\0b", 3), std::string("a\0c", 3), -1, -1},
      {std::string("a\0", 2), "a", 1, 1},
      {"\x80", "a", 1, 1},        // bytes compare unsigned
      {"\xC4", "\xE4", -1, -1},   // only ASCII letters fold
      {"[", "a", -1, -1},         // '[' sits between 'Z' and 'a'
      {"[", "A", 1, -1},
  };
  for (const CompareCase& c : cases) {
    CCA_String a(c.a);
    CCA_String b(c.b);
    EXPECT_EQ(c.exact, Sign(a.Compare(b))) << c.a << " vs " << c.b;
    // Swapping the operands must flip the sign, so each row checks both directions.
    EXPECT_EQ(-c.exact, Sign(b.Compare(a))) << c.b << " vs " << c.a;
    EXPECT_EQ(c.folded, Sign(a.CompareNoCase(b))) << c.a << " vs " << c.b;
    EXPECT_EQ(-c.folded, Sign(b.CompareNoCase(a))) << c.b << " vs " << c.a;
  }
}

TEST(CCA_StringTest, FormatHasNoLengthLimit) {
  const std::string chunk(5000, 'x');
  CCA_String s("old content");
  s.Format("%s|%d|%s", chunk.c_str(), -42, chunk.c_str());
  EXPECT_EQ(chunk + "|-42|" + chunk, s.Bytes());
  // 5000 + 1 + 3 + 1 + 5000 characters, with "-42" counting as three.
  EXPECT_EQ(10005, s.GetLength());

  s.Format("%s", "");
  EXPECT_TRUE(s.IsEmpty());
}

TEST(CCA_StringTest, FormatArgumentTextKeepsPercentSigns) {
  const char* outside = "100% %s %d %n done";
  CCA_String s;
  // The text goes in as an argument, where percent signs are plain characters. Used as the format
  // itself, it would ask for arguments that were never passed.
  s.Format("[%s]", outside);
  EXPECT_EQ(std::string("[") + outside + "]", s.Bytes());
}

}  // namespace
