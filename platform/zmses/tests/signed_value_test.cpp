// The shapes of signed values: each told apart by its outline alone, with the
// seal a SES value embeds.
#include "zmses/signed_value.h"

#include <gtest/gtest.h>

#include "support/der_builder.h"

namespace {

// Each row pairs encoded bytes with the kind ClassifySignedValue must return, so one loop covers
// the accepted layouts as well as damaged, foreign and empty input.
TEST(SignedValueShapes, AreToldApartByOutline) {
  using zmses::ValueKind;
  // Kept as its own string because the loop later expects exactly these bytes back from the SES
  // rows.
  const std::string seal = der::Seq(der::Seq(der::Ia5("ES"), der::Integer(4), der::Ia5("V")), der::Ia5("x"));
  // The seal is the second element here and in the v1 row alike. What differs is the nesting: v1
  // keeps certificate and algorithm inside the inner SEQUENCE, v4 puts them after it.
  const std::string tbs =
      der::Seq(der::Integer(4), seal, der::GeneralizedTime("20260101000000Z"), der::BitString("hash"), der::Ia5("/p"));
  const std::string v4 = der::Seq(tbs, der::OctetString("cert"), der::Oid("1.2.156.10197.1.501"), der::BitString("s"));
  // Two INTEGERs and nothing else, the DER form of an SM2 signature; the 64-byte row is its plain
  // r||s form.
  const std::string sm2 = der::Seq(der::Integer(12345), der::Integer(67890));
  struct Case {
    const char* what;
    std::string bytes;
    ValueKind kind;
  };
  const Case cases[] = {
      {"v1",
       der::Seq(der::Seq(der::Integer(2), seal, der::BitString("t"), der::BitString("h"), der::Ia5("/p"),
                         der::OctetString("c"), der::Oid("1.2.156.10197.1.501")),
                der::BitString("s")),
       ValueKind::kSesV1},
      {"v4", v4, ValueKind::kSesV4},
      {"v4 with a time-stamp",
       der::Seq(tbs, der::OctetString("c"), der::Oid("1.2.156.10197.1.501"), der::BitString("s"),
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
  // The cut row drops three bytes, so the outer length promises more than is there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const zmses::ValueShape shape = zmses::ClassifySignedValue(c.bytes);
    EXPECT_EQ(shape.kind, c.kind) << zmses::ValueKindName(shape.kind);
    // Only the two SES kinds embed a seal; for the others the field must stay empty.
    const bool ses = c.kind == ValueKind::kSesV1 || c.kind == ValueKind::kSesV4;
    EXPECT_EQ(shape.embeddedSeal, ses ? seal : std::string());
  }
}

}  // namespace
