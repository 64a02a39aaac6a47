// The verify detail grammar: texts that follow it and what they say, texts
// that do not (each for the rule it breaks), and the writer's output read
// back.
#include "zmses/verify_detail.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zmses::DetailCheck;
using zmses::DetailState;
using zmses::ParseVerifyDetail;
using zmses::VerifyDetail;

// The detail as one line of its own words: "check=state[reason]" per check,
// "+name=state[reason]" per own entry, in order.
std::string Outline(const VerifyDetail& detail) {
  std::string text;
  for (const zmses::DetailOutcome& check : detail.Checks()) {
    text += std::string(zmses::DetailCheckName(check.check)) + "=" + zmses::DetailStateName(check.state) + "[" +
            check.reason + "] ";
  }
  for (const zmses::DetailExtra& extra : detail.Extras()) {
    text += "+" + extra.name + "=" + extra.state + "[" + extra.reason + "] ";
  }
  return text;
}

TEST(VerifyDetailTest, TextsInTheGrammar) {
  const struct {
    std::string text;
    const char* outline;
  } rows[] = {
      {"signature: ok", "signature=ok[] "},
      {"dataHash: fail (the digest differs); signature: not-checked",
       "dataHash=fail[the digest differs] signature=not-checked[] "},
      {"dataHash: ok; signature: ok; signerInSeal: ok; seal: unsupported (maker: ECDSA); certificate: not-checked; "
       "timeStamp: not-present",
       "dataHash=ok[] signature=ok[] signerInSeal=ok[] seal=unsupported[maker: ECDSA] certificate=not-checked[] "
       "timeStamp=not-present[] "},
      // The component's own entries, with any word as their state.
      {"layout: v4; signature: ok; time: 2024-01-01T00:00:00Z (as signed)",
       "signature=ok[] +layout=v4[] +time=2024-01-01T00:00:00Z[as signed] "},
      // Only own entries: still the grammar (a host finds no check in it).
      {"layout: v4", "+layout=v4[] "},
      // Spaces and tabs around the parts; no space before the reason.
      {"  seal :\tfail(expired)  ;signature:ok ", "seal=fail[expired] signature=ok[] "},
      // What a C writer leaves behind.
      {std::string("signature: ok\r\n\0\0", 17), "signature=ok[] "},
      // An empty reason is no reason; text outside ASCII stays in a reason.
      {"seal: fail (); signature: fail (\xE5\x8D\xB0\xE7\xAB\xA0)",
       "seal=fail[] signature=fail[\xE5\x8D\xB0\xE7\xAB\xA0] "},
      // An own name may repeat.
      {"note: a; note: b", "+note=a[] +note=b[] "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<VerifyDetail> detail = ParseVerifyDetail(row.text);
    ASSERT_TRUE(detail);
    EXPECT_EQ(Outline(*detail), row.outline);
  }
}

TEST(VerifyDetailTest, TextsOutsideTheGrammarAreNotADetail) {
  const std::string rows[] = {
      "",                                     // nothing
      std::string("\0\0", 2),                 // only a terminator
      "no verification in this session",      // a message: no name and colon
      "signature ok",                         // no colon
      "signature:",                           // no state
      ": ok",                                 // no name
      "1st: ok",                              // a name starts with a letter
      "sig nature: ok",                       // a name holds no space
      "signature: passed",                    // a check's state is one of the five
      "signature: OK",                        // states are lower case
      "signature: ok; signature: fail",       // a check named twice
      "signature: ok;",                       // an empty entry at the end
      "signature: ok;; seal: ok",             // an empty entry between
      "signature: fail (not closed",          // a reason's parenthesis left open
      "signature: fail (a (nested) reason)",  // parentheses inside a reason
      "signature: fail (reason) trailing",    // words after the reason
      "signature: fail (one) (two)",          // two reasons
      "signature: fail (line\nbreak)",        // a control byte in a reason
      std::string("signature: ok\0x", 15),    // a NUL inside the text
      "layout: v 4",                          // an own state is one word
      "Verify failed: the value is damaged",  // a message that looks close
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseVerifyDetail(text));
  }
}

TEST(VerifyDetailTest, TheWriterIsReadBackAsWritten) {
  VerifyDetail detail;
  detail.Set(DetailCheck::kDataHash, DetailState::kOk);
  detail.Set(DetailCheck::kSignature, DetailState::kFail, "bad; worse (much)\n");
  detail.Set(DetailCheck::kSeal, DetailState::kNotChecked, "   ");
  detail.Set(DetailCheck::kDataHash, DetailState::kFail, "changed");  // replaces the first
  EXPECT_TRUE(detail.AddExtra("layout", "v1"));
  EXPECT_FALSE(detail.AddExtra("seal", "ok"));          // a check's name
  EXPECT_FALSE(detail.AddExtra("two words", "x"));      // not a name
  EXPECT_FALSE(detail.AddExtra("state", "two words"));  // not a word
  const std::string text = detail.Format();
  EXPECT_EQ(text, "dataHash: fail (changed); signature: fail (bad, worse [much]); seal: not-checked; layout: v1");
  const std::optional<VerifyDetail> again = ParseVerifyDetail(text);
  ASSERT_TRUE(again);
  EXPECT_EQ(Outline(*again), Outline(detail));
  EXPECT_EQ(again->Format(), text);
  ASSERT_NE(again->Find(DetailCheck::kSignature), nullptr);
  EXPECT_EQ(again->Find(DetailCheck::kSignature)->reason, "bad, worse [much]");
  EXPECT_EQ(again->Find(DetailCheck::kCertificate), nullptr);
  EXPECT_EQ(VerifyDetail().Format(), "");
}

TEST(VerifyDetailTest, DecidingAnyCheck) {
  const struct {
    const char* text;
    bool decides;
  } rows[] = {
      {"dataHash: not-checked (no store); signature: not-checked", false},
      {"layout: v4", false},
      {"dataHash: not-checked; signature: fail", true},
      {"timeStamp: not-present", true},
      {"seal: unsupported", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<VerifyDetail> detail = ParseVerifyDetail(row.text);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->DecidesAnyCheck(), row.decides);
  }
}

}  // namespace
