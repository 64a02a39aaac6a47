#include <gtest/gtest.h>

#include <string>

#include "zmofdapi/zm_context.h"

namespace {

TEST(CallContextTest, RecordsEveryCallInOrder) {
  ZMCallContext context;
  EXPECT_FALSE(context.HasError());
  EXPECT_EQ(context.ErrorCode(), 0);
  EXPECT_EQ(context.OESErrorCode(), 0);

  context.SetError(5, "first");
  context.SetOESError(7, CCA_String("x\0y", 3));
  context.SetErrorFormat(9, "%s-%d", "second", 3);
  context.SetOESError(8, CCA_String("later"));
  context.SetError(1, nullptr);

  const std::vector<ZMContextRecord> records = context.Records();
  ASSERT_EQ(records.size(), 5u);
  const ZMContextRecord expected[] = {
      {ZMContextRecord::kError, 5, "first"},
      {ZMContextRecord::kOESError, 7, std::string("x\0y", 3)},
      {ZMContextRecord::kErrorFormat, 9, "second-3"},
      {ZMContextRecord::kOESError, 8, "later"},
      {ZMContextRecord::kError, 1, ""},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].kind, expected[i].kind);
    EXPECT_EQ(records[i].code, expected[i].code);
    EXPECT_EQ(records[i].text, expected[i].text);
  }

  EXPECT_TRUE(context.HasError());
  EXPECT_EQ(context.ErrorCode(), 1);
  EXPECT_EQ(context.ErrorText(), "");
  EXPECT_EQ(context.OESErrorCode(), 8);
  EXPECT_EQ(context.OESErrorMessage(), "later");

  context.Clear();
  EXPECT_FALSE(context.HasError());
  EXPECT_TRUE(context.Records().empty());
  EXPECT_EQ(context.ErrorCode(), 0);
  EXPECT_EQ(context.ErrorText(), "");
  EXPECT_EQ(context.OESErrorMessage(), "");
}

TEST(CallContextTest, OESMessageKeepsFullBytesAndFormatIsLiteralForArguments) {
  ZMCallContext context;
  context.SetOESError(3, CCA_String("a\0b\0", 4));
  EXPECT_EQ(context.OESErrorMessage(), std::string("a\0b\0", 4));
  EXPECT_EQ(context.ErrorCode(), 0);  // an OES error is no host error

  const std::string big(5000, 'm');
  context.SetErrorFormat(2, "%s|%s", "50% %s", big.c_str());
  EXPECT_EQ(context.ErrorText(), "50% %s|" + big);
}

}  // namespace
