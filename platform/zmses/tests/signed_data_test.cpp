// SignedData, time-stamp tokens and BER: the shapes real producers write
// (made here, signed with the test material), what the reader refuses, and
// the checks over them.
#include "zmses/signed_data.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <ctime>
#include <string>
#include <vector>

#include "ses_fixture.h"
#include "support/der_builder.h"
#include "zmses/der.h"

namespace {

using namespace zmses;
using zmses_test::TestMaterial;

// A byte-for-byte copy between the two containers in use here: the DER builder works in
// std::string, the SignedData functions in Bytes. BytesOf goes the other way, and zero bytes
// survive both because the length comes from the iterators.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::string HexOf(const std::string& bytes) { return Hex(BytesOf(bytes)); }

// Built on the first call and shared by every test in the program, so keys and certificates stay
// the same and a certificate read back can be compared with the one signed with.
const TestMaterial& Material() {
  static const TestMaterial material;
  return material;
}

// The digest a document would have.
const Bytes& Digest() {
  // Held in a static because callers take its address (Make passes &Digest()) and because each
  // default Shape copies it as its content.
  static const Bytes digest = Sm3(BytesOf("<Signature>the signed XML</Signature>"));
  return digest;
}

// The same DER as BER: every constructed element in the indefinite form,
// every OCTET STRING longer than four bytes in two pieces.
std::string Ber(const std::string& der) {
  // Each pass of the loop takes one element at this level and appends its rewritten form, so
  // siblings keep their order. Constructed elements recurse into their content, and the recursion
  // ends at primitives.
  DerReader in(der);
  std::string out;
  while (!in.Empty()) {
    DerElement element;
    // A helper that returns a value cannot use ASSERT_TRUE, which needs a void function, so bad
    // input is thrown and GoogleTest reports the exception as a failed test.
    if (!in.ReadElement(&element)) throw std::runtime_error("Ber: not DER");
    const std::string content(element.content.View());
    // The subtraction comes to 1 whatever the header length, so this is the identifier octet
    // alone. The old length octets must go, since the indefinite form puts 0x80 in their place.
    const std::string header(element.whole.View().substr(0, element.headerLength - (element.headerLength - 1)));
    if (element.identifier & kDerConstructed) {
      // Identifier, 0x80, the rewritten content, then the two zero octets that end an indefinite
      // length. For example 30 03 02 01 05 becomes 30 80 02 01 05 00 00.
      out += header + '\x80' + Ber(content) + std::string(2, '\0');
    } else if (element.identifier == kDerOctetString && content.size() > 4) {
      // An odd size puts the extra byte in the second piece. The 32-byte digest gives 24 80, 04 10
      // and 16 bytes, 04 10 and 16 bytes, 00 00: 40 bytes in place of 34.
      const std::size_t half = content.size() / 2;
      out += std::string("\x24\x80") + der::OctetString(content.substr(0, half)) +
             der::OctetString(content.substr(half)) + std::string(2, '\0');
    } else {
      // Other primitives, short OCTET STRINGs among them, are copied whole with their definite
      // length, because BER allows the indefinite form on constructed elements only.
      out += std::string(element.whole.View());
    }
  }
  return out;
}

// A SignedData of the signer over `content` (absent: detached), signed
// over its attributes when it has them, else over the content or, when
// detached, the digest.
struct Shape {
  // An empty outerType stands for a bare SignedData with no ContentInfo around it, and the reader
  // is expected to give it back empty.
  std::string outerType = kOidGmSignedData;
  std::string contentType = kOidGmData;
  // Set by default, so Shape{} is a GM SignedData carrying the digest as its content. Resetting it
  // makes the value detached, which differs from an empty content.
  std::optional<Bytes> content = Digest();
  std::vector<Attribute> attributes;
  bool rawSignature = false;  // encryptedDigest as 64-byte r||s
};

// Builds the structure around the one test signer, signs it and leaves the encoded bytes in der.
// Failures are thrown with the library's reason, so a test that gets a value back holds a signed
// one.
SignedData Make(const Shape& shape) {
  const TestMaterial& m = Material();
  SignedData value;
  value.outerType = shape.outerType;
  value.digestAlgorithms = {kOidSm3};
  value.contentType = shape.contentType;
  value.content = shape.content;
  value.certificates = {m.signer.cert};
  SignerInfo signer = SignerFor(m.signer.cert);
  signer.authenticated = shape.attributes;
  value.signers.push_back(signer);
  std::string why;
  // The digest is handed in for every shape, but it matters for the detached ones, where the
  // structure itself holds nothing that could be signed.
  if (!SignSignedData(value, m.signer.key.get(), &Digest(), &why)) throw std::runtime_error(why);
  if (shape.rawSignature) {
    // The signature is recoded after signing, which leaves der with the earlier form. Encoding
    // again brings der in line; without that the raw shape would test the DER signature a second
    // time.
    value.signers.front().signature = zmses_test::RawSignature(value.signers.front().signature);
    if (!EncodeSignedData(value, &why)) throw std::runtime_error(why);
  }
  return value;
}

// The messageDigest attribute carries the document digest itself, so a verifier can compare it
// directly. The signing time lies a minute back, which makes it distinguishable from the current
// time and keeps it out of the future.
std::vector<Attribute> DetachedAttributes() {
  return {{kOidContentType, {DerOid(kOidGmData)}},
          {kOidSigningTime, {DerUtcOrGeneralizedTime(Now() - 60)}},
          {kOidMessageDigest, {DerOctetString(Digest())}}};
}

std::string Base64Of(const Bytes& bytes) {
  // EVP_EncodeBlock writes four characters for each started group of three bytes, plus a closing
  // NUL that its return value leaves out. For a 32-byte digest that is 4 * 11 + 1 = 45 bytes of
  // room, cut to 44.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), bytes.data(), static_cast<int>(bytes.size()))));
  return text;
}

// Every shape real producers write reads and verifies against the digest,
// and fails against another.
TEST(SignedDataShapes, ReadAndVerify) {
  struct Case {
    const char* what;
    Shape shape;
    // Set when the bytes are passed through Ber() before they are read; the signature itself was
    // made over the DER form.
    bool ber;
  };
  Shape detached;
  detached.content.reset();
  Shape attributes = detached;
  attributes.attributes = DetachedAttributes();
  // Both mixed shapes keep the digest as content and change one of the two OIDs, so the reader has
  // to take outer type and content type independently of each other.
  Shape mixed;
  mixed.contentType = kOidPkcs7Data;  // a GM signedData around a PKCS#7 data
  Shape mixedOther;
  mixedOther.outerType = kOidPkcs7SignedData;
  Shape bare;
  bare.outerType.clear();
  bare.contentType = kOidPkcs7Data;
  Shape base64;
  // The content here is the 44-character text of the digest. The reader must return that text
  // unchanged, and the data hash check must still match it to the 32-byte digest.
  base64.content = BytesOf(Base64Of(Digest()));
  Shape raw;
  raw.rawSignature = true;
  const Case cases[] = {
      {"our own: GM OIDs, the digest as content", Shape{}, false},
      {"detached content, signed over the digest", detached, false},
      {"authenticated attributes, detached content", attributes, false},
      {"BER with indefinite lengths and strings in pieces", attributes, true},
      {"BER of the digest as content", Shape{}, true},
      {"mixed OID families: GM signedData, PKCS#7 data", mixed, false},
      {"mixed OID families: PKCS#7 signedData, GM data", mixedOther, false},
      {"bare SignedData without ContentInfo", bare, false},
      {"Base64 content", base64, false},
      {"64-byte r||s signature", raw, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SignedData made = Make(c.shape);
    // In the BER cases the attributes and the certificate are rewritten too, so the signature
    // verifies only if the reader brings the attributes back to the DER that was signed.
    const Bytes bytes = c.ber ? BytesOf(Ber(Text(made.der))) : made.der;
    std::string why;
    const std::optional<SignedData> read = ParseSignedData(bytes, &why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->ber, c.ber);
    // The value keeps the bytes as they came in, BER included, and does not replace them with the
    // DER it works from.
    EXPECT_EQ(read->der, bytes);
    EXPECT_EQ(read->outerType, c.shape.outerType);
    EXPECT_EQ(read->contentType, c.shape.contentType);
    EXPECT_EQ(read->content, c.shape.content);
    ASSERT_NE(read->SignerCertificate(), nullptr);
    // Holds for the BER cases as well: the certificate comes back as its original DER, although
    // its lengths and strings were rewritten in the input.
    EXPECT_EQ(*read->SignerCertificate(), Material().signer.cert);

    const VerifyReport report = VerifySignedData(Digest(), *read, {Material().root.cert}, Now());
    for (int check :
         {VerifyReport::kDataHash, VerifyReport::kSignature, VerifyReport::kCertValidity, VerifyReport::kChain}) {
      EXPECT_EQ(report.checks[check].state, CheckState::kOk) << check << ": " << report.checks[check].reason;
    }
    // FirstStopped gives the index of the first check that stopped the verification, and -1 when
    // none did, so this also covers checks the loop above does not name.
    EXPECT_EQ(report.FirstStopped(), -1);
    // Only the shapes with attributes carry a signing time. For the others the certificate is
    // judged at the time the caller passed in.
    EXPECT_EQ(report.timeSource,
              c.shape.attributes.empty() ? VerifyReport::TimeSource::kNow : VerifyReport::TimeSource::kSignTime);

    const Bytes other = Sm3(BytesOf("another document"));
    const VerifyReport wrong = VerifySignedData(other, *read, {}, Now());
    // Detached without attributes, the digest is what the signature covers.
    const int failing =
        !c.shape.content && c.shape.attributes.empty() ? VerifyReport::kSignature : VerifyReport::kDataHash;
    // With content or a messageDigest attribute there is a stored digest to compare, so the
    // mismatch shows in the data hash check. Otherwise nothing but the signature can reveal it.
    EXPECT_EQ(wrong.FirstStopped(), failing);
  }
}

TEST(SignedDataShapes, WriterGivesTheStructureAsRead) {
  Shape shape;
  shape.attributes = DetachedAttributes();
  const SignedData made = Make(shape);
  std::optional<SignedData> read = ParseSignedData(made.der);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->ber);
  EXPECT_EQ(read->version, 1);
  EXPECT_EQ(read->digestAlgorithms, std::vector<std::string>{kOidSm3});
  ASSERT_EQ(read->signers.size(), 1u);
  const SignerInfo& signer = read->signers.front();
  EXPECT_EQ(signer.digestAlgorithm, kOidSm3);
  EXPECT_EQ(signer.signatureAlgorithm, kOidSm2);
  // These are the bytes the signature covers, so a reader that changed even their order or lengths
  // would break verification.
  EXPECT_EQ(signer.authenticatedDer, made.signers.front().authenticatedDer);
  ASSERT_NE(signer.AuthenticatedValue(kOidMessageDigest), nullptr);
  EXPECT_EQ(*signer.AuthenticatedValue(kOidMessageDigest), DerOctetString(Digest()));
  // Written back, the same bytes.
  SignedData again = *read;
  ASSERT_TRUE(EncodeSignedData(again));
  EXPECT_EQ(again.der, made.der);

  // A content the reader keeps as an element but that is not DER (a
  // constructed BIT STRING) is refused by the writer, never written back
  // changed.
  SignedData odd = *read;
  // 23 04 opens a constructed BIT STRING of four bytes, and 03 02 00 01 inside is one ordinary BIT
  // STRING piece. It is well-formed BER, but DER demands the primitive form.
  odd.content = Bytes{0x23, 0x04, 0x03, 0x02, 0x00, 0x01};
  // Tells the writer that content is a whole element of its own and not the bytes of an OCTET
  // STRING. Left true, the bytes would simply be wrapped and nothing would be refused.
  odd.contentIsOctetString = false;
  std::string why;
  EXPECT_FALSE(EncodeSignedData(odd, &why));
  EXPECT_NE(why.find("not one DER element"), std::string::npos) << why;
}

// A producer that wrote its attributes unsorted signed them as it wrote
// them: they are checked as found, and a signature over their sorted form
// is tried too.
TEST(SignedDataShapes, AttributesAreCheckedAsFound) {
  // Detached with attributes, so the signature covers the attribute SET and the digest appears
  // only in messageDigest.
  Shape shape;
  shape.content.reset();
  shape.attributes = DetachedAttributes();
  const SignedData value = Make(shape);
  const SignerInfo& signer = value.signers.front();
  const std::string attributes = Text(signer.authenticatedDer);
  DerReader set(attributes);
  DerReader content;
  ASSERT_TRUE(set.Read(kDerSet, &content));
  std::vector<std::string> elements;
  while (!content.Empty()) {
    DerElement element;
    ASSERT_TRUE(content.ReadElement(&element));
    // The whole element is copied, header included, so the pieces can be joined again in another
    // order without encoding anything anew.
    elements.emplace_back(element.whole.View());
  }
  ASSERT_EQ(elements.size(), 3u);
  // Moving the last element to the front breaks the sorted order DER asks of a SET, while the
  // total length and therefore the length octets stay the same.
  const std::string unsorted = der::Tlv(kDerSet, elements[2] + elements[0] + elements[1]);
  // A signature over the unsorted bytes of the old one's length, so that
  // it can take its place in the written bytes.
  Bytes signature;
  // A DER signature varies in length, since each of r and s takes an extra zero byte when its top
  // bit is set. SM2 signing is randomized, so repeating it soon gives one of the wanted length.
  do {
    signature = *Sm2Sign(Material().signer.key.get(), BytesOf(unsorted));
  } while (signature.size() != signer.signature.size());
  std::string edited = Text(value.der);
  // The first byte is dropped because the tag differs: authenticatedDer is written as a SET for
  // signing, while inside SignerInfo the same attributes stand under a context tag. From the
  // length octets on, the two agree.
  const std::string sortedBytes = Text(signer.authenticatedDer).substr(1);
  const std::size_t at = edited.find(sortedBytes);
  ASSERT_NE(at, std::string::npos);
  // Both strings have the same size, so all the enclosing lengths remain right and the structure
  // needs no encoding. Going through the writer would risk sorting the attributes again.
  edited.replace(at, sortedBytes.size(), unsorted.substr(1));
  const auto withSignature = [&](const Bytes& bytes) {
    std::string out = edited;
    const std::size_t sigAt = out.find(Text(signer.signature));
    // Relies on the equal length ensured by the signing loop: a longer or shorter signature would
    // overrun its neighbours or leave remains of the old one.
    out.replace(sigAt, bytes.size(), Text(bytes));
    return BytesOf(out);
  };
  // The first signature covers the attributes in the order found, the second their sorted form.
  // Both are placed in the same unsorted bytes and both must verify.
  for (const Bytes& bytes : {signature, signer.signature}) {
    const std::optional<SignedData> read = ParseSignedData(withSignature(bytes));
    ASSERT_TRUE(read);
    EXPECT_EQ(Text(read->signers.front().authenticatedDer), unsorted);
    const VerifyReport report = VerifySignedData(Digest(), *read, {}, Now());
    EXPECT_EQ(report.checks[VerifyReport::kSignature].state, CheckState::kOk)
        << report.checks[VerifyReport::kSignature].reason;
  }
}

TEST(SignedDataShapes, ReaderRefusesWhatIsNotOne) {
  // A valid encoding to cut down: the cases made from it fail because of the missing bytes and not
  // because of anything else in the structure.
  const std::string good = Text(Make(Shape{}).der);
  Shape bare;
  bare.outerType.clear();
  // The bare SignedData, which becomes valid content for a hand-built ContentInfo. The case that
  // uses it is then wrong only in the extra element that follows.
  const std::string inner = Text(Make(bare).der);
  struct Case {
    const char* what;  // the rule the bytes break
    std::string bytes;
  };
  const Case cases[] = {
      {"no bytes", ""},
      {"cut short", good.substr(0, good.size() - 10)},
      {"cut to its header", good.substr(0, 4)},
      {"not a SEQUENCE", der::OctetString("abc")},
      {"a ContentInfo of data", der::Seq(der::Oid(kOidGmData), der::Tlv(0xA0, der::OctetString("x")))},
      {"a ContentInfo without content", der::Seq(der::Oid(kOidGmSignedData))},
      {"a ContentInfo with something after its content",
       der::Seq(der::Oid(kOidGmSignedData), der::Tlv(0xA0, inner), der::Null())},
      {"version not a number", der::Seq(der::OctetString("1"))},
      {"digest algorithms not a SET", der::Seq(der::Integer(1), der::Seq())},
      {"no content information", der::Seq(der::Integer(1), der::Set())},
      {"no signer", der::Seq(der::Integer(1), der::Set(), der::Seq(der::Oid(kOidGmData)), der::Set())},
      {"a signer that is not a SEQUENCE",
       der::Seq(der::Integer(1), der::Set(), der::Seq(der::Oid(kOidGmData)), der::Set(der::Integer(1)))},
      {"a signer without its signature",
       der::Seq(der::Integer(1), der::Set(), der::Seq(der::Oid(kOidGmData)),
                der::Set(der::Seq(der::Integer(1), der::Seq(der::Seq(), der::Integer(5)), der::Seq(der::Oid(kOidSm3)),
                                  der::Seq(der::Oid(kOidSm2)))))},
      {"indefinite length on a primitive", "\x30\x80\x02\x80\x01\x00\x00\x00\x00"},
      {"indefinite length without its end", "\x30\x80" + der::Integer(1)},
      {"a length of five octets", std::string("\x30\x85\x00\x00\x00\x00\x01\x00", 8)},
      {"nested 100 deep", std::string(100, '\x30') + std::string(100, '\x80')},
  };
  for (const Case& c : cases) {
    // The bytes are shown in hex because the inputs are binary, and limited to 48 so that the
    // longer ones do not flood the output.
    SCOPED_TRACE(std::string(c.what) + ": " + HexOf(c.bytes.substr(0, 48)));
    std::string why;
    EXPECT_FALSE(ParseSignedData(BytesOf(c.bytes), &why));
    // A refusal has to come with a reason, whatever stage it happens at; callers such as Make and
    // these tests pass that text on.
    EXPECT_FALSE(why.empty());
  }
}

TEST(BerToDer, RewritesFormOnly) {
  struct Case {
    const char* what;
    std::string ber;
    std::string der;  // empty: refused
  };
  // The common result: 3 bytes for the INTEGER and 8 for the OCTET STRING make a content of 11, so
  // the DER is 30 0B and 13 bytes in all.
  const std::string seq = der::Seq(der::Integer(5), der::OctetString("abcdef"));
  // The long-form case writes that 11 as 82 00 0B. Literals with zero bytes are given their size,
  // as a std::string made from a plain literal would end at the first zero. The nested pieces "ab"
  // and "cdef" must join in reading order into one string.
  const Case cases[] = {
      {"DER stays as it is", seq, seq},
      {"indefinite SEQUENCE", "\x30\x80" + der::Integer(5) + der::OctetString("abcdef") + std::string(2, '\0'), seq},
      {"a long-form length that need not be",
       std::string("\x30\x82\x00\x0B", 4) + der::Integer(5) + der::OctetString("abcdef"), seq},
      {"an OCTET STRING in pieces",
       der::Seq(der::Integer(5), "\x24\x80" + der::OctetString("abc") + der::OctetString("def") + std::string(2, '\0')),
       seq},
      {"pieces in pieces",
       der::Seq(der::Integer(5), der::Tlv(0x24, der::OctetString("ab") + der::Tlv(0x24, der::OctetString("cdef")))),
       seq},
      {"a piece of another type", der::Tlv(0x24, der::Integer(1)), ""},
      {"an end-of-contents of three octets", std::string("\x30\x80\x00\x01", 4), ""},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + HexOf(c.ber));
    std::string out;
    std::size_t used = 0;
    const bool read = BerToDer(c.ber, &out, &used);
    EXPECT_EQ(read, !c.der.empty());
    if (read) {
      EXPECT_EQ(HexOf(out), HexOf(c.der));
      // The count is of input bytes, not output bytes, and takes in the end-of-contents octets.
      // The indefinite SEQUENCE uses 2 + 11 + 2 = 15 bytes to give 13.
      EXPECT_EQ(used, c.ber.size());
    }
  }
  // Bytes after the first element are left alone.
  std::string out;
  std::size_t used = 0;
  ASSERT_TRUE(BerToDer(seq + "trailing", &out, &used));
  // The reader stops at the end of the 13-byte element and succeeds; noticing the 8 bytes left
  // over is up to the caller, who can compare this count with the input size.
  EXPECT_EQ(used, seq.size());
}

TEST(TimeStamps, TokenVerifiesOverWhatItStamps) {
  const TestMaterial& m = Material();
  const Bytes stamped = BytesOf("the signature's bytes");
  // Two minutes back, so the time reported can be told from the time of the check.
  const std::int64_t genTime = Now() - 120;
  const Bytes token = zmses_test::MakeToken(m.tsa, stamped, genTime);

  TimeStampCheck check = CheckTimeStampToken(token, stamped, {m.root.cert});
  EXPECT_EQ(check.outcome.state, CheckState::kOk) << check.outcome.reason;
  ASSERT_TRUE(check.Time());
  EXPECT_EQ(*check.Time(), genTime);
  EXPECT_EQ(check.tsaCert, m.tsa.cert);
  // BER of the same token reads the same.
  EXPECT_EQ(CheckTimeStampToken(BytesOf(Ber(Text(token))), stamped, {}).outcome.state, CheckState::kOk);

  struct Case {
    const char* what;
    Bytes token;
    Bytes stamped;
    std::vector<Bytes> roots;
    const char* reason;
  };
  const Bytes foreign = zmses_test::MakeToken(m.signer, stamped, genTime);  // no time-stamping usage
  // 40 days, or 3456000 seconds, before the good token, which puts it ahead of the start of the
  // TSA certificate's validity.
  const Bytes early = zmses_test::MakeToken(m.tsa, stamped, genTime - 40 * 86400);
  const zmses_test::Identity otherRoot = zmses_test::MakeIdentity("Another Root", nullptr, 30);
  Bytes damaged = token;
  // Flipping one low bit inside the signature value leaves every tag and length intact, so the
  // token still reads and the failure comes from the signature check.
  damaged[damaged.size() - 5] ^= 0x01;  // inside the TSA's signature
  // Most cases pass no roots, so that each fails for its own reason; the chaining case alone
  // brings a root, one that did not issue the TSA certificate.
  const Case cases[] = {
      {"over other bytes", token, BytesOf("other bytes"), {}, "over other data"},
      {"by a certificate not for time-stamping", foreign, stamped, {}, "not one for time-stamping"},
      {"before the TSA certificate's start", early, stamped, {}, "before the certificate's start"},
      {"a TSA that does not chain to the roots", token, stamped, {otherRoot.cert}, "the TSA certificate:"},
      {"a changed signature", damaged, stamped, {}, "the TSA's signature"},
      {"not a token", BytesOf(der::Seq(der::Integer(1))), stamped, {}, "does not read"},
      {"a SignedData of data", Make(Shape{}).der, stamped, {}, "no TSTInfo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TimeStampCheck failed = CheckTimeStampToken(c.token, c.stamped, c.roots);
    EXPECT_EQ(failed.outcome.state, CheckState::kFail);
    EXPECT_NE(failed.outcome.reason.find(c.reason), std::string::npos) << failed.outcome.reason;
    // A failed token yields no time, which keeps a caller from judging a certificate by a time
    // that was not proven.
    EXPECT_FALSE(failed.Time());
  }
}

TEST(TimeStamps, InfoRequestAndResponseReadAsWritten) {
  // Every optional field is set, since one left at its default would read back equal even if it
  // had been lost. The hash algorithm is not set and is expected to come out as SM3.
  TstInfo info;
  info.hashedMessage = Sm3(BytesOf("x"));
  info.serial = {0x12, 0x34};
  info.genTime = 1767225600;  // 2026-01-01
  info.accuracySeconds = 1;
  info.accuracyMillis = 500;
  info.ordering = true;
  info.nonce = Bytes{0x7F, 0x01};
  ASSERT_TRUE(EncodeTstInfo(info));
  std::optional<TstInfo> read = ParseTstInfo(info.der);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->hashAlgorithm, kOidSm3);
  EXPECT_EQ(read->hashedMessage, info.hashedMessage);
  EXPECT_EQ(read->serial, info.serial);
  EXPECT_EQ(read->genTime, info.genTime);
  EXPECT_EQ(read->genTimeText, "20260101000000Z");
  EXPECT_EQ(read->accuracySeconds, 1);
  EXPECT_EQ(read->accuracyMillis, 500);
  EXPECT_TRUE(read->ordering);
  EXPECT_EQ(read->nonce, info.nonce);

  TimeStampRequest request;
  // certReq is left at its default, which the check below shows to be true: the request asks the
  // TSA to include its certificate.
  request.hashedMessage = info.hashedMessage;
  request.nonce = Bytes{0x01, 0x02, 0x03};
  std::optional<TimeStampRequest> readRequest = ParseTimeStampRequest(EncodeTimeStampRequest(request));
  ASSERT_TRUE(readRequest);
  EXPECT_EQ(readRequest->hashAlgorithm, kOidSm3);
  EXPECT_EQ(readRequest->hashedMessage, request.hashedMessage);
  EXPECT_EQ(readRequest->nonce, request.nonce);
  EXPECT_TRUE(readRequest->certReq);

  // What a client makes of a TSA's answer.
  const TestMaterial& m = Material();
  TstInfo granted;
  granted.hashedMessage = request.hashedMessage;
  // A new answer to the request above: it repeats the request's digest and nonce, the two things
  // TokenOfResponse compares. The copies below change one of them each.
  granted.serial = {0x05};
  granted.genTime = Now();
  granted.nonce = request.nonce;
  const Bytes token = *MakeTimeStampToken(granted, m.tsa.key.get(), m.tsa.cert);
  TstInfo otherNonce = granted;
  otherNonce.nonce = Bytes{0x09};
  TstInfo otherData = granted;
  otherData.hashedMessage = Sm3(BytesOf("y"));
  struct Case {
    const char* what;
    TimeStampResponse response;
    const char* reason;  // null: granted
  };
  // Status 0 and 1 both mean granted in the time-stamp protocol, and 2 is a rejection. The last
  // two cases are granted and carry properly signed tokens, so only the comparison with the
  // request can turn them down.
  const Case cases[] = {
      {"granted", {0, "", token}, nullptr},
      {"granted with modifications", {1, "", token}, nullptr},
      {"refused", {2, "bad request", std::nullopt}, "the TSA refused (status 2: bad request)"},
      {"granted without a token", {0, "", std::nullopt}, "sent no token"},
      {"another nonce", {0, "", *MakeTimeStampToken(otherNonce, m.tsa.key.get(), m.tsa.cert)}, "nonce"},
      {"other data", {0, "", *MakeTimeStampToken(otherData, m.tsa.key.get(), m.tsa.cert)}, "over other data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes der = EncodeTimeStampResponse(c.response);
    std::optional<TimeStampResponse> response = ParseTimeStampResponse(der);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.response.status);
    // Parsing gives back whatever the TSA sent, refused or mismatched answers included. The
    // judgement is left to TokenOfResponse.
    EXPECT_EQ(response->token, c.response.token);
    std::string why;
    const std::optional<Bytes> got = TokenOfResponse(der, request, &why);
    EXPECT_EQ(got.has_value(), c.reason == nullptr);
    if (c.reason) {
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
  }
  // The first element of a response must be a SEQUENCE holding the status, not the bare number.
  // The request below it stops after its version and so has no message digest.
  EXPECT_FALSE(ParseTimeStampResponse(BytesOf(der::Seq(der::Integer(0)))));
  EXPECT_FALSE(ParseTimeStampRequest(BytesOf(der::Seq(der::Integer(2)))));
}

// A time-stamp that verifies sets the validity time; one that does not
// fails its own check and leaves the sign time.
TEST(TimeStamps, JudgeValidityAtTheTokensTime) {
  const TestMaterial& m = Material();
  const std::int64_t signTime = Now() - 60;
  // Signed once, before any token exists, because a token is made over the finished signature
  // value.
  SesSignature signature =
      zmses_test::MakeSignature(m.sealV4.der, signTime, Digest(), m.signer.cert, m.signer.key.get());
  EXPECT_EQ(VerifySignedValue(Digest(), signature, {}).Detail().Find(DetailCheck::kTimeStamp)->state,
            DetailState::kNotPresent);

  struct Case {
    const char* what;
    Bytes token;
    DetailState timeStamp;
    VerifyReport::TimeSource source;
    int firstStopped;
  };
  // The early token is valid in itself, so its time counts. Seal and certificate are both judged a
  // day before the signing, and FirstStopped names the seal because its check comes first. The
  // token over other bytes proves nothing, so the sign time is used and the token's own check is
  // the one that stops.
  const Case cases[] = {
      {"a token over the signature", zmses_test::MakeToken(m.tsa, signature.signature, signTime + 5), DetailState::kOk,
       VerifyReport::TimeSource::kTimeStamp, -1},
      // The token's time lies before the signer certificate's start: the
      // certificate is judged then, and fails, though the sign time is fine.
      {"a token before the certificate", zmses_test::MakeToken(m.tsa, signature.signature, signTime - 86400),
       DetailState::kOk, VerifyReport::TimeSource::kTimeStamp, VerifyReport::kSealValidity},
      {"a token over other bytes", zmses_test::MakeToken(m.tsa, BytesOf("other"), signTime + 5), DetailState::kFail,
       VerifyReport::TimeSource::kSignTime, VerifyReport::kTimeStamp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The time-stamp lies outside what the signer signed. Exchanging it in each round leaves
    // signature.signature as it was, so the tokens made in the table still match.
    signature.timeStamp = c.token;
    ASSERT_TRUE(EncodeSignature(signature));
    std::optional<SesSignature> read = ParseSignature(signature.der);
    ASSERT_TRUE(read && read->timeStamp == c.token);
    const VerifyReport report = VerifySignedValue(Digest(), *read, {m.root.cert});
    EXPECT_EQ(report.timeSource, c.source);
    EXPECT_EQ(report.FirstStopped(), c.firstStopped);
    const VerifyDetail detail = report.Detail();
    EXPECT_EQ(detail.Find(DetailCheck::kTimeStamp)->state, c.timeStamp);
    if (c.firstStopped < 0) {
      EXPECT_EQ(detail.Find(DetailCheck::kCertificate)->reason, "valid at the time-stamp's time");
    }
  }
  // The certificate fails at the early token's time too.
  signature.timeStamp = zmses_test::MakeToken(m.tsa, signature.signature, signTime - 86400);
  const VerifyReport early = VerifySignedValue(Digest(), signature, {});
  EXPECT_EQ(early.checks[VerifyReport::kCertValidity].reason, "signed before the certificate's start");

  // A SignedData's time-stamp is an unauthenticated attribute over its signature.
  SignedData value = Make(Shape{});
  SignerInfo& signer = value.signers.front();
  // Unauthenticated attributes are not covered by the signature, so the token can be added without
  // signing again. Encoding is still needed to bring it into der.
  signer.unauthenticated = {{kOidTimeStampToken, {zmses_test::MakeToken(m.tsa, signer.signature, Now() - 10)}}};
  ASSERT_TRUE(EncodeSignedData(value));
  std::optional<SignedData> read = ParseSignedData(value.der);
  ASSERT_TRUE(read);
  const VerifyReport report = VerifySignedData(Digest(), *read, {m.root.cert}, Now());
  EXPECT_EQ(report.FirstStopped(), -1);
  EXPECT_EQ(report.timeSource, VerifyReport::TimeSource::kTimeStamp);
  // A position of 0 means the report text begins with this; whatever Format() writes after it is
  // left open.
  EXPECT_EQ(report.Detail().Format().find("dataHash: ok; signature: ok; signerInSeal: not-present (no seal); seal: "
                                          "not-present (no seal); certificate: ok (valid at the time-stamp's time); "
                                          "timeStamp: ok"),
            0u);
}

// What a verifier worked out before, handed in (the signer's certificate
// decoded, the roots in a store): a SignedData's report is the one the
// value alone gives, the validity time included, and so is the time-stamp
// check of its token.
TEST(TimeStamps, AidsGiveTheReportTheValueAloneGives) {
  const TestMaterial& m = Material();
  const zmses_test::Identity other = zmses_test::MakeIdentity("Another Root", nullptr, 30);
  X509Ptr signerCert = ParseCertificate(m.signer.cert);
  // An SM2 signature hashes an identifier together with the public key ahead of the data, so the
  // decoded certificate is given its id before it is handed in as an aid.
  ASSERT_TRUE(signerCert && SetSm2Id(signerCert.get()));
  const SignedData plain = Make(Shape{});
  // Refers into plain, which the loop below only copies from, so every round stamps the same
  // signature value.
  const Bytes& signature = plain.signers.front().signature;
  struct Case {
    const char* what;
    std::optional<std::int64_t> tokenTime;  // a token over the signature at this time
    std::vector<Bytes> roots;
  };
  // The cases cover each time source and chain result the aids could disturb. The last one pairs
  // an empty root list with an empty store, which must not be taken for a store to which nothing
  // chains.
  const Case cases[] = {
      {"no token, chained", std::nullopt, {m.root.cert}},
      {"a token, chained", Now() - 10, {m.root.cert}},
      {"a token before the certificate", Now() - 86400, {m.root.cert}},
      {"a token, another root", Now() - 10, {other.cert}},
      {"a token, no roots", Now() - 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>> roots(X509_STORE_new());
    // X509_STORE_add_cert takes its own reference, so the certificate decoded here may be released
    // at the end of the statement.
    for (const Bytes& root : c.roots) X509_STORE_add_cert(roots.get(), ParseCertificate(root).get());
    SignedData value = plain;
    std::optional<Bytes> token;
    if (c.tokenTime) {
      token = zmses_test::MakeToken(m.tsa, signature, *c.tokenTime);
      value.signers.front().unauthenticated = {{kOidTimeStampToken, {*token}}};
    }
    ASSERT_TRUE(EncodeSignedData(value));
    const SignedData read = *ParseSignedData(value.der);
    VerifyAids aids;
    // The aids hold plain pointers and own nothing. The certificate and the store have to outlive
    // the calls that use them, as both do here.
    aids.signerCert = signerCert.get();
    aids.roots = roots.get();
    // Read once for both calls. Without a token the validity time is this very value, and two
    // readings could fall in different seconds and make the reports differ.
    const std::int64_t now = Now();
    const VerifyReport alone = VerifySignedData(Digest(), read, c.roots, now);
    const VerifyReport aided = VerifySignedData(Digest(), read, c.roots, now, nullptr, aids);
    EXPECT_EQ(aided.Detail().Format(), alone.Detail().Format());
    EXPECT_EQ(aided.validityTime, alone.validityTime);
    if (token) {
      const TimeStampCheck checkAlone = CheckTimeStampToken(*token, signature, c.roots);
      const TimeStampCheck checkAided = CheckTimeStampToken(*token, signature, c.roots, roots.get());
      EXPECT_EQ(checkAided.outcome.state, checkAlone.outcome.state);
      EXPECT_EQ(checkAided.outcome.reason, checkAlone.outcome.reason);
    }
  }
}

TEST(BareSm2, VerifiesOverTheDataItself) {
  const TestMaterial& m = Material();
  const Bytes message = BytesOf("<Signature>the XML itself</Signature>");
  // Made over the message bytes directly, with no digest in between, which is what sets this kind
  // apart from the SignedData shapes.
  const Bytes signature = *Sm2Sign(m.signer.key.get(), message);
  Shape raw;
  raw.rawSignature = true;
  struct Case {
    const char* what;
    Bytes message;
    Bytes signature;
    Bytes cert;
    CheckState state;
  };
  // The r||s case fails not for its form but for what it covers: Make signed the digest. The same
  // form over the message is accepted at the end. The bytes 30 00 are an empty SEQUENCE,
  // well-formed DER but no certificate.
  const Case cases[] = {
      {"DER", message, signature, m.signer.cert, CheckState::kOk},
      {"r||s", message, Make(raw).signers.front().signature, m.signer.cert, CheckState::kFail},  // over the digest
      {"other data", BytesOf("other"), signature, m.signer.cert, CheckState::kFail},
      {"another signer's certificate", message, signature, m.other.cert, CheckState::kFail},
      {"no certificate", message, signature, Bytes{0x30, 0x00}, CheckState::kFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VerifyReport report = VerifyBareSm2(c.message, c.signature, c.cert, {}, Now() - 5, Now());
    EXPECT_EQ(report.checks[VerifyReport::kSignature].state, c.state) << report.checks[VerifyReport::kSignature].reason;
    // There is no stored digest to compare, so the data hash is reported as not present, even when
    // the signature fails; a changed message shows in the signature check.
    EXPECT_EQ(report.Detail().Find(DetailCheck::kDataHash)->state, DetailState::kNotPresent);
  }
  // r||s over the message itself.
  const VerifyReport report = VerifyBareSm2(message, zmses_test::RawSignature(signature), m.signer.cert, {m.root.cert}, std::nullopt, Now());
  EXPECT_EQ(report.FirstStopped(), -1);
  // No sign time was passed this time, so the certificate is judged at the current time.
  EXPECT_EQ(report.timeSource, VerifyReport::TimeSource::kNow);
}

}  // namespace
