// The verdict over the checks, the mapping of component codes onto them, and
// the shapes of signed values.
#include <gtest/gtest.h>

#include "ofd/checks.h"
#include "ofd/signed_value.h"
#include "support/der_builder.h"
#include "test_support.h"

namespace oeshosttest {
namespace {

using oeshost::Check;
using oeshost::CheckId;
using oeshost::Checks;
using oeshost::CheckState;
using oeshost::Verdict;

Checks AllOk() {
  Checks checks;
  for (Check& check : checks.items) check = Check{CheckState::kOk, "", true};
  return checks;
}

TEST(Verdict, FollowsTheThreeStateTable) {
  struct Case {
    const char* what;
    CheckId id;
    Check check;
    Verdict verdict;
    const char* reason;
  };
  const Case cases[] = {
      {"all ok", CheckId::kSealFile, Check{CheckState::kOk, "", true}, Verdict::kValid, ""},
      {"a failed reference", CheckId::kReferences, Check{CheckState::kFail, "", true}, Verdict::kInvalid,
       "References failed"},
      {"a failed signature", CheckId::kSignature, Check{CheckState::kFail, "", true}, Verdict::kInvalid,
       "Signature failed"},
      {"trust left open", CheckId::kCertificate, Check{CheckState::kNotChecked, "", true}, Verdict::kIndeterminate,
       "trust not checked"},
      {"unknown method", CheckId::kReferences, Check{CheckState::kUnsupported, "", true}, Verdict::kIndeterminate,
       "References unsupported"},
      {"no seal file to compare", CheckId::kSealFile, Check{CheckState::kNotChecked, "", false}, Verdict::kValid, ""},
      {"a failure that does not apply", CheckId::kSealFile, Check{CheckState::kFail, "", false}, Verdict::kValid, ""},
      {"files left uncovered", CheckId::kCoverage, Check{CheckState::kNotChecked, "does not cover 2 files", true},
       Verdict::kIndeterminate, "does not cover 2 files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Checks checks = AllOk();
    checks[c.id] = c.check;
    std::string reason;
    EXPECT_EQ(oeshost::VerdictOf(checks, &reason), c.verdict);
    EXPECT_EQ(reason, c.reason);
  }
  // A failure outweighs anything left open.
  Checks mixed = AllOk();
  mixed[CheckId::kCertificate].state = CheckState::kNotChecked;
  mixed[CheckId::kSeal].state = CheckState::kFail;
  EXPECT_EQ(oeshost::VerdictOf(mixed, nullptr), Verdict::kInvalid);
  // Of what is left open, files left uncovered are said first.
  Checks open = AllOk();
  open[CheckId::kCertificate].state = CheckState::kNotChecked;
  open[CheckId::kCoverage] = Check{CheckState::kNotChecked, "does not cover 1 file", true};
  std::string reason;
  EXPECT_EQ(oeshost::VerdictOf(open, &reason), Verdict::kIndeterminate);
  EXPECT_EQ(reason, "does not cover 1 file");
  EXPECT_EQ(oeshost::WorseVerdict(Verdict::kValid, Verdict::kIndeterminate), Verdict::kIndeterminate);
  EXPECT_EQ(oeshost::WorseVerdict(Verdict::kInvalid, Verdict::kIndeterminate), Verdict::kInvalid);
}

TEST(ComponentCodes, MapOntoTheChecks) {
  using S = CheckState;
  struct Case {
    int code;
    S dataHash, signature, signerInSeal, seal, certificate;
  };
  const Case cases[] = {
      {0, S::kOk, S::kOk, S::kOk, S::kOk, S::kOk},
      {kStubDataHashCode, S::kFail, S::kNotChecked, S::kNotChecked, S::kNotChecked, S::kNotChecked},
      {kStubSealCode, S::kOk, S::kOk, S::kOk, S::kFail, S::kNotChecked},
      {kStubUnknownValueCode, S::kNotChecked, S::kFail, S::kNotChecked, S::kNotChecked, S::kNotChecked},
      {oeshost::kComponentUnsupportedCode, S::kUnsupported, S::kUnsupported, S::kUnsupported, S::kUnsupported,
       S::kUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Checks checks;
    oeshost::ApplyComponentVerdict({c.code, "the text"}, checks, StubCodes());
    EXPECT_EQ(checks[CheckId::kDataHash].state, c.dataHash);
    EXPECT_EQ(checks[CheckId::kSignature].state, c.signature);
    EXPECT_EQ(checks[CheckId::kSignerInSeal].state, c.signerInSeal);
    EXPECT_EQ(checks[CheckId::kSeal].state, c.seal);
    EXPECT_EQ(checks[CheckId::kCertificate].state, c.certificate);
    EXPECT_EQ(checks[CheckId::kReferences].state, CheckState::kNotChecked);  // not the component's
  }
  Checks checks;
  oeshost::ApplyComponentVerdict({kStubUnknownValueCode, "bad value"}, checks, StubCodes());
  EXPECT_EQ(checks[CheckId::kSignature].detail, oeshost::CodeName(kStubUnknownValueCode) + ": bad value");
}

// The softoes table: each verification code fails its own check with the
// earlier ones passed; the data codes claim nothing about the other checks;
// the call, store and key codes are the component's failures, not answers.
TEST(ComponentCodes, SoftoesCodesMapOntoTheChecks) {
  using S = CheckState;
  struct Case {
    int code;
    S dataHash, signature, signerInSeal, seal, certificate;
  };
  const S n = S::kNotChecked;
  const Case cases[] = {
      {0x3001, S::kFail, n, n, n, n},
      {0x3002, S::kOk, S::kFail, n, n, n},
      {0x3003, S::kOk, S::kOk, S::kFail, n, n},
      {0x3004, S::kOk, S::kOk, S::kOk, S::kFail, n},
      {0x3005, S::kOk, S::kOk, S::kOk, S::kFail, n},
      {0x3006, S::kOk, S::kOk, S::kOk, S::kOk, S::kFail},
      {0x3007, S::kOk, S::kOk, S::kOk, S::kOk, S::kFail},
      {0x2302, n, S::kFail, n, n, n},
      {0x2303, n, S::kUnsupported, n, n, n},
      {0x2304, n, n, n, n, S::kFail},
      {0x2305, n, n, n, n, S::kFail},
      {0x2309, S::kOk, S::kOk, S::kOk, S::kFail, n},
      {0x7777, n, S::kFail, n, n, n},  // unknown: fails the signature
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Checks checks;
    oeshost::ApplyComponentVerdict({c.code, "the text: detail"}, checks);
    EXPECT_EQ(checks[CheckId::kDataHash].state, c.dataHash);
    EXPECT_EQ(checks[CheckId::kSignature].state, c.signature);
    EXPECT_EQ(checks[CheckId::kSignerInSeal].state, c.signerInSeal);
    EXPECT_EQ(checks[CheckId::kSeal].state, c.seal);
    EXPECT_EQ(checks[CheckId::kCertificate].state, c.certificate);
    EXPECT_FALSE(oeshost::IsComponentRefusal(c.code));
  }
  for (int code : {0x2001, 0x2101, 0x2107, 0x2201, 0x2202, 0x2206}) EXPECT_TRUE(oeshost::IsComponentRefusal(code)) << code;
  for (int code : {0, 1, 0x2000, 0x2199, 0x2301, 0x3001, 0x5100}) EXPECT_FALSE(oeshost::IsComponentRefusal(code)) << code;
}

TEST(SignedValueShapes, AreToldApartByOutline) {
  using oeshost::ValueKind;
  const std::string seal = der::Seq(der::Seq(der::Ia5("ES"), der::Integer(4), der::Ia5("V")), der::Ia5("x"));
  const std::string tbs = der::Seq(der::Integer(4), seal, der::GeneralizedTime("20260101000000Z"),
                                   der::BitString("hash"), der::Ia5("/p"));
  const std::string v4 = der::Seq(tbs, der::OctetString("cert"), der::Oid("1.2.156.10197.1.501"), der::BitString("s"));
  const std::string sm2 = der::Seq(der::Integer(12345), der::Integer(67890));
  struct Case {
    const char* what;
    std::string bytes;
    ValueKind kind;
  };
  const Case cases[] = {
      {"v1", der::Seq(der::Seq(der::Integer(2), seal, der::BitString("t"), der::BitString("h"), der::Ia5("/p"),
                               der::OctetString("c"), der::Oid("1.2.156.10197.1.501")),
                      der::BitString("s")),
       ValueKind::kSesV1},
      {"v4", v4, ValueKind::kSesV4},
      {"v4 with a time-stamp", der::Seq(tbs, der::OctetString("c"), der::Oid("1.2.156.10197.1.501"), der::BitString("s"),
                                        der::ContextTag(0, der::BitString("ts"))),
       ValueKind::kSesV4},
      {"ContentInfo", der::Seq(der::Oid("1.2.840.113549.1.7.2"), der::ContextTag(0, der::Seq(der::Integer(1)))),
       ValueKind::kSignedData},
      {"GM ContentInfo in BER", "\x30\x80" + der::Oid("1.2.156.10197.6.1.4.2.2") + std::string("\0\0", 2),
       ValueKind::kSignedData},
      {"bare SignedData", der::Seq(der::Integer(1), der::Set(), der::Seq(der::Oid("1.2.840.113549.1.7.1"))),
       ValueKind::kSignedData},
      {"DER SM2", sm2, ValueKind::kRawSm2},
      {"r||s", std::string(64, '\x11'), ValueKind::kRawSm2},
      {"cut v4", v4.substr(0, v4.size() - 3), ValueKind::kUnknown},
      {"v4 with a trailing byte", v4 + "x", ValueKind::kUnknown},
      {"garbage", "garbage", ValueKind::kUnknown},
      {"empty", "", ValueKind::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const oeshost::ValueShape shape = oeshost::ClassifySignedValue(c.bytes);
    EXPECT_EQ(shape.kind, c.kind) << oeshost::ValueKindName(shape.kind);
    const bool ses = c.kind == ValueKind::kSesV1 || c.kind == ValueKind::kSesV4;
    EXPECT_EQ(shape.embeddedSeal, ses ? seal : std::string());
  }
}

}  // namespace
}  // namespace oeshosttest
