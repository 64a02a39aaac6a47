/*
 * Drives the JSON wrapper from text to value and back: ParseJsonString makes a ZMJson, the tests
 * read or change it by member name, and BuildJsonString writes it out for comparison. A failed
 * parse shows as an empty pointer, so the tests that go on to use a value first assert that there
 * is one. The expected strings fix behaviour that callers can see: type numbers, defaults, member
 * order, the nesting limit and the replacement of invalid UTF-8.
 */
#include "utility/zmjson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passes the length explicitly, so a zero byte inside the text reaches the parser instead of
// ending the input.
ZMSharedPtr<ZMJson> Parse(const std::string& text) {
  return ZMJsonFactory::ParseJsonString(text.c_str(), static_cast<int>(text.size()));
}

// An object level needs a value after its colon, so an empty `inner` becomes 1 there: depth 2
// gives {"a":{"a":1}} for braces and [[]] for brackets.
std::string Nested(char open, char close, int depth, const std::string& inner = "") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"a\":") : std::string(1, open);
  text += inner.empty() ? (open == '{' ? "1" : "") : inner;
  text += std::string(static_cast<std::size_t>(depth), close);
  return text;
}

struct TypeCase {
  const char* text;
  int type;
};

TEST(ZMJsonTest, ParsedValuesReportTheirType) {
  // 18446744073709551615 is 2^64 - 1 and does not fit a signed 64-bit integer, hence kUnsigned,
  // while -5 stays kInteger.
  const std::vector<TypeCase> cases = {
      {"null", ZMJson::kNull},         {"true", ZMJson::kBoolean},
      {"-5", ZMJson::kInteger},        {"18446744073709551615", ZMJson::kUnsigned},
      {"1.5", ZMJson::kFloat},         {"\"s\"", ZMJson::kString},
      {"{}", ZMJson::kObject},         {" [1, 2] ", ZMJson::kArray},
  };
  for (const TypeCase& c : cases) {
    ZMSharedPtr<ZMJson> json = ZMJsonFactory::ParseJsonString(c.text, -1);
    ASSERT_NE(nullptr, json) << c.text;
    EXPECT_EQ(c.type, json->GetType()) << c.text;
  }
  // The numbers the host relies on.
  EXPECT_EQ(9, ZMJson::kArray);
  EXPECT_EQ(8, ZMJson::kObject);
  EXPECT_EQ(5, ZMJson::kString);
  EXPECT_EQ(1, ZMJson::kBoolean);
  // A value made without parsing is already an object, so members can be set on it at once.
  EXPECT_EQ(ZMJson::kObject, ZMJson().GetType());
}

TEST(ZMJsonTest, ExplicitLengthEndsTheText) {
  const char buffer[] = {'{', '"', 'a', '"', ':', '1', '}', 'x', 'y', 'z'};  // no terminating zero
  // Seven bytes cover exactly {"a":1}. Reading on would meet x, and there is no zero byte to stop
  // at.
  ZMSharedPtr<ZMJson> json = ZMJsonFactory::ParseJsonString(buffer, 7);
  ASSERT_NE(nullptr, json);
  EXPECT_TRUE(json->HasMember("a"));

  // Up to the zero byte the text has trailing garbage.
  EXPECT_EQ(nullptr, ZMJsonFactory::ParseJsonString("{\"a\":1}xyz", -1));
  ASSERT_NE(nullptr, ZMJsonFactory::ParseJsonString("{\"a\":1}xyz", 7));
  // -1 stops at the first zero byte; an explicit length includes it.
  const std::string withZero("{}\0{}", 5);
  EXPECT_NE(nullptr, ZMJsonFactory::ParseJsonString(withZero.c_str(), -1));
  EXPECT_EQ(nullptr, Parse(withZero));
}

TEST(ZMJsonTest, BadInputGivesEmptyPointer) {
  // In ["\"] the escaped quote keeps the string open, so the bracket belongs to the string. The
  // last entry gives its length because the literal would otherwise end at its zero byte.
  const std::vector<std::string> malformed = {
      "", " ", "{", "{\"a\":}", "[1,]", "{'a':1}", "nul", "\"unterminated", "{\"a\":1}}",
      "]", "}{", "[\"\\\"]", "\"\xff\xfe\"", std::string("[1\0]", 4),
  };
  for (const std::string& text : malformed) EXPECT_EQ(nullptr, Parse(text)) << text;
  EXPECT_EQ(nullptr, ZMJsonFactory::ParseJsonString(nullptr, -1));
  EXPECT_EQ(nullptr, ZMJsonFactory::ParseJsonString(nullptr, 4));
  EXPECT_EQ(nullptr, ZMJsonFactory::ParseJsonString("{}", -2));
  // Written as a subtraction because 2147483648 does not fit a 32-bit int; the result is the
  // smallest int.
  EXPECT_EQ(nullptr, ZMJsonFactory::ParseJsonString("{}", -2147483647 - 1));
}

TEST(ZMJsonTest, NestingIsLimitedTo512) {
  EXPECT_NE(nullptr, Parse(Nested('[', ']', 512)));
  EXPECT_EQ(nullptr, Parse(Nested('[', ']', 513)));
  EXPECT_NE(nullptr, Parse(Nested('{', '}', 512)));
  EXPECT_EQ(nullptr, Parse(Nested('{', '}', 513)));
  // Far beyond the limit the parse must still end in an empty pointer, whether or not the brackets
  // are closed.
  EXPECT_EQ(nullptr, Parse(std::string(100000, '[')));
  EXPECT_EQ(nullptr, Parse(Nested('[', ']', 100000)));
  // Brackets inside strings, escaped quotes included, do not count.
  const std::string deepText = "\"\\\"" + std::string(1000, '[') + "\"";
  // The string already sits at level 512, so counting even one of its brackets would make this
  // parse fail.
  ZMSharedPtr<ZMJson> json = Parse(Nested('[', ']', 512, deepText));
  ASSERT_NE(nullptr, json);
  EXPECT_EQ(ZMJson::kArray, json->GetType());
  EXPECT_NE(nullptr, Parse("{\"k\":\"" + std::string(1000, '{') + "\"}"));
}

TEST(ZMJsonTest, ReadsGiveTheDefaultForMissingOrMistypedMembers) {
  ZMSharedPtr<ZMJson> json = Parse(
      "{\"name\":\"seal\",\"on\":true,\"num\":1,\"str\":\"true\",\"nil\":null,\"sub\":{\"x\":\"y\"}}");
  ASSERT_NE(nullptr, json);
  EXPECT_EQ("seal", json->GetString("name", "d"));
  EXPECT_EQ("d", json->GetString("missing", "d"));
  EXPECT_EQ("d", json->GetString("num", "d"));
  EXPECT_EQ("d", json->GetString("nil", "d"));
  EXPECT_EQ("d", json->GetString("sub", "d"));
  EXPECT_EQ("d", json->GetString(nullptr, "d"));
  EXPECT_TRUE(json->GetBool("on", false));
  EXPECT_FALSE(json->GetBool("missing", false));
  EXPECT_TRUE(json->GetBool("missing", true));
  EXPECT_TRUE(json->GetBool("str", true));
  // The number 1 is not converted to true, just as GetString above does not turn it into text.
  EXPECT_FALSE(json->GetBool("num", false));
  EXPECT_FALSE(json->GetBool(nullptr, false));
  // Counts the top level alone; x inside sub is neither counted here nor found by HasMember below.
  EXPECT_EQ(6, json->GetSize());
  EXPECT_TRUE(json->HasMember("nil"));
  EXPECT_FALSE(json->HasMember("x"));
  EXPECT_FALSE(json->HasMember(nullptr));

  // Members of a value that is no object are missing.
  ZMSharedPtr<ZMJson> array = Parse("[{\"name\":\"seal\"}]");
  ASSERT_NE(nullptr, array);
  EXPECT_EQ("d", array->GetString("name", "d"));
  EXPECT_FALSE(array->HasMember("name"));
  EXPECT_EQ(nullptr, array->GetMember("name"));
  EXPECT_EQ(1, array->GetSize());
  // A string has size 0, not its length of 3.
  EXPECT_EQ(0, Parse("\"abc\"")->GetSize());
}

TEST(ZMJsonTest, GetMemberIsACopy) {
  ZMSharedPtr<ZMJson> json = Parse("{\"sub\":{\"x\":\"y\"}}");
  ASSERT_NE(nullptr, json);
  ZMSharedPtr<ZMJson> sub = json->GetMember("sub");
  ASSERT_NE(nullptr, sub);
  EXPECT_EQ(ZMJson::kObject, sub->GetType());
  EXPECT_EQ("y", sub->GetString("x", ""));
  // Changing the returned member leaves the document as it was; a caller who wants the change kept
  // has to set it there.
  sub->SetString("x", "changed");
  EXPECT_EQ("{\"sub\":{\"x\":\"y\"}}", ZMJsonFactory::BuildJsonString(json));
  EXPECT_EQ(nullptr, json->GetMember("missing"));

  ZMJson copy(*sub);
  ZMJson assigned;
  assigned = copy;
  // If the assigned object shared its data with the copy, x would now be a number and the read
  // below would give the empty default.
  copy.SetInt("x", 1);
  EXPECT_EQ("changed", assigned.GetString("x", ""));
}

TEST(ZMJsonTest, SetThenBuildKeepsInsertionOrder) {
  ZMSharedPtr<ZMJson> json = Parse("{}");
  ASSERT_NE(nullptr, json);
  json->SetString("Func", "x");
  json->SetInt("ErrCode", -1);
  json->SetString("Msg", "y");
  EXPECT_EQ("{\"Func\":\"x\",\"ErrCode\":-1,\"Msg\":\"y\"}", ZMJsonFactory::BuildJsonString(json));

  // Replacing a member keeps its place.
  json->SetString("Func", "again");
  // The largest signed 64-bit value, which would not survive a detour through a 32-bit int or a
  // double.
  json->SetInt("ErrCode", 9223372036854775807LL);
  EXPECT_EQ("{\"Func\":\"again\",\"ErrCode\":9223372036854775807,\"Msg\":\"y\"}",
            ZMJsonFactory::BuildJsonString(json));

  // A parsed document keeps its member order through a round trip.
  const std::string text = "{\"z\":1,\"a\":[true,null,1.5,\"s\"],\"m\":{\"b\":2,\"a\":1}}";
  // The text has no blanks because the builder writes none; z before a shows that members are not
  // sorted.
  EXPECT_EQ(text, ZMJsonFactory::BuildJsonString(Parse(text)));
  EXPECT_EQ("", ZMJsonFactory::BuildJsonString(nullptr));
}

TEST(ZMJsonTest, SetOnANonObjectMakesItAnObject) {
  ZMSharedPtr<ZMJson> json = Parse("[1,2,3]");
  ASSERT_NE(nullptr, json);
  // Setting a member on an array drops its elements: 1, 2 and 3 are gone from the built text.
  json->SetString("k", "v");
  EXPECT_EQ(ZMJson::kObject, json->GetType());
  EXPECT_EQ("{\"k\":\"v\"}", ZMJsonFactory::BuildJsonString(json));
  json->SetString(nullptr, "ignored");
  json->SetInt(nullptr, 1);
  EXPECT_EQ(1, json->GetSize());
}

TEST(ZMJsonTest, InvalidUtf8IsReplacedWhenBuilding) {
  auto json = std::make_shared<ZMJson>();
  // 0xFF never occurs in UTF-8, and 0xC3 needs a continuation byte that z is not. Both become
  // U+FFFD, and z itself is kept.
  json->SetString("k", std::string("a\xff\xc3z", 4));
  std::string built;
  EXPECT_NO_THROW(built = ZMJsonFactory::BuildJsonString(json));
  EXPECT_EQ("{\"k\":\"a\xEF\xBF\xBD\xEF\xBF\xBDz\"}", built);
  // What was built parses again.
  EXPECT_NE(nullptr, Parse(built));
}

TEST(ZMJsonTest, EscapesAndUnicodeSurviveARoundTrip) {
  const std::string text = "{\"k\":\"tab\\t quote\\\" back\\\\ \\u0001 \xE4\xB8\xAD\"}";
  ZMSharedPtr<ZMJson> json = Parse(text);
  ASSERT_NE(nullptr, json);
  EXPECT_EQ("tab\t quote\" back\\ \x01 \xE4\xB8\xAD", json->GetString("k", ""));
  EXPECT_EQ(text, ZMJsonFactory::BuildJsonString(json));
}

}  // namespace
