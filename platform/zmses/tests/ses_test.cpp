// The SES reader, writer and checks in process: round trips of both layouts,
// the quirks of real producers, bad input, and the failing check for every
// single changed field.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/x509_vfy.h>

#include <ctime>
#include <functional>

#include "ses_fixture.h"
#include "support/der_builder.h"

namespace {

using namespace zmses;
using namespace zmses_test;

// One set of keys and seals for the whole suite, made on first use (ctest
// runs each test in a process of its own, most of which need none).
TestMaterial& Material() {
  // Held by a pointer that is never deleted, so no key is freed during process exit. If the
  // constructor throws, the static stays unset and the next call tries again.
  static TestMaterial* material = new TestMaterial();
  return *material;
}
// These accessors lend out parts of the shared material: callers must not free the keys, and
// whoever wants to change a certificate needs a copy.
EVP_PKEY* SignerKey() { return Material().signer.key.get(); }
EVP_PKEY* MakerKey() { return Material().root.key.get(); }
const Bytes& SignerCert() { return Material().signer.cert; }
const Bytes& MakerCert() { return Material().root.cert; }
const Bytes& OtherSignerCert() { return Material().other.cert; }

// The first check that does not pass, and why; {-1, kNone} when all pass.
struct Stop {
  // Index into VerifyReport::checks, or a negative number when no check stopped.
  int check;
  CheckCause cause;
  bool operator==(const Stop& other) const { return check == other.check && cause == other.cause; }
};
// gtest finds this operator by the argument's type and uses it to print both sides when an
// EXPECT_EQ on two stops fails.
std::ostream& operator<<(std::ostream& out, const Stop& stop) {
  return out << "check " << stop.check << " cause " << static_cast<int>(stop.cause);
}
constexpr Stop kPasses{-1, CheckCause::kNone};
// The default cause is for a check that ran and did not hold. Rows name another cause when the
// check met something it could not use, such as a certificate that is not SM2.
constexpr Stop Fails(int check, CheckCause cause = CheckCause::kDoesNotHold) { return Stop{check, cause}; }
using R = VerifyReport;

const SesLayout kLayouts[] = {SesLayout::kV4, SesLayout::kV1};
constexpr char kForeignOid[] = "1.2.840.10045.4.3.2";  // ECDSA with SHA-256

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The content octets of one DER element (its tag and length dropped).
std::string Content(const Bytes& element) {
  // One tag byte and one length byte. When the top bit of the second byte is set, its low seven
  // bits count the length bytes that follow: 30 82 01 F4 has a header of 2 + 2 = 4 bytes. The
  // element must have a one-byte tag and a definite length.
  std::size_t header = 2;
  if (element[1] & 0x80) header += element[1] & 0x7F;
  return std::string(element.begin() + static_cast<long>(header), element.end());
}

// A self-signed P-256 (not SM2) certificate.
Bytes EcCertificate() {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  X509Ptr cert(X509_new());
  X509_set_version(cert.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // This is the certificate's own name object, not a copy, so the entry added next lands in the
  // subject directly. The issuer is then copied from it, which makes the two names equal.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("not sm2"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key.get());
  // The certificate is complete and signed by its own key. What sets it apart is the curve, so
  // tests can expect kCertificateNotSm2 instead of kCertificateDamaged.
  X509_sign(cert.get(), key.get(), EVP_sha256());
  return CertificateDer(cert.get());
}

Bytes SealDer(SesLayout layout) { return layout == SesLayout::kV4 ? Material().sealV4.der : Material().sealV1.der; }
// Parses anew on each call, so a test may change the returned fields without touching the seals
// that other tests share.
SesSeal ParsedSeal(SesLayout layout) { return *ParseSeal(SealDer(layout)); }
// The one document digest of the suite. Signed puts it into the value and FirstStop compares with
// it by default, so the data hash check passes unless a test changes one of the two.
Bytes Digest() { return Sm3(ToBytes("the document")); }
// Signed now (taken after the store exists) or at `when`.
SesSignature Signed(const Bytes& sealDer, std::optional<std::int64_t> when = std::nullopt) {
  // The caller's seal bytes have already been built when this body runs, so the clock is read
  // after the shared certificates were made and the sign time does not fall before them.
  return MakeSignature(sealDer, when ? *when : Now(), Digest(), SignerCert(), SignerKey());
}
SesSignature Signed(SesLayout layout) { return Signed(SealDer(layout)); }

// The maker signs the changed seal again.
Bytes Resealed(SesSeal seal) {
  // SignSeal works on the by-value copy and renews both the maker's signature and `der`. The maker
  // check then passes in spite of the change, which leaves the later checks to be tested.
  EXPECT_TRUE(SignSeal(seal, MakerKey()));
  return seal.der;
}
// The changed seal with its old maker signature.
Bytes Reencoded(SesSeal seal) {
  // Only the encoding is renewed. If the change lies in bytes the maker signed, the old signature
  // no longer fits and the maker check fails; if it lies outside them, the seal still holds.
  EXPECT_TRUE(EncodeSeal(seal));
  return seal.der;
}
// The signer signs the changed value again, keeping its algorithm field.
Bytes Resigned(SesSignature signature) {
  // The first encoding is needed to get tbsDer for the changed fields, since that is what the
  // signature covers. The second one puts the new signature into `der`; without it the bytes would
  // still carry the old signature.
  EXPECT_TRUE(EncodeSignature(signature));
  signature.signature = *Sm2Sign(SignerKey(), signature.tbsDer);
  EXPECT_TRUE(EncodeSignature(signature));
  return signature.der;
}
// The changed value with its old signature.
Bytes Unsigned(SesSignature signature) {
  // Despite the name the signature is not removed. A value changed only outside its TBS bytes, for
  // instance by a time-stamp, therefore still verifies, while a change inside them fails the
  // signature check.
  EXPECT_TRUE(EncodeSignature(signature));
  return signature.der;
}
// A new-layout value around TBS bytes built by hand, signed by the signer.
// With `stamped`, an untagged time-stamp token over the signature follows.
Bytes V4Around(const std::string& tbs, const std::string& tail = std::string(), bool stamped = false) {
  // The signature comes first because the token, when asked for, is a stamp over these signature
  // bytes.
  const Bytes signature = *Sm2Sign(SignerKey(), ToBytes(tbs));
  const std::string stamp = stamped ? der::BitString(ToString(MakeToken(Material().tsa, signature, Now()))) : "";
  return ToBytes(der::Seq(tbs, der::OctetString(ToString(SignerCert())), der::Oid(kOidSm2WithSm3),
                          der::BitString(ToString(signature)), tail, stamp));
}
// Changes only the tag and the text. The struct's signTime keeps its old number; a reader works
// out the sign time from the encoded text.
void SetText(SesValue* value, int type, const std::string& text) {
  value->type = type;
  value->bytes = ToBytes(text);
}
// "yyyy-MM-dd HH:mm:ss" of now.
std::string DashedNow(char separator, const std::string& tail) {
  // Cuts "20220324085412Z" into its parts: a space and an empty tail give "2022-03-24 08:54:12",
  // while 'T' and ".377Z" give "2022-03-24T08:54:12.377Z". The Z of the source text is not copied,
  // so a zone mark appears only if the tail brings one.
  const std::string t = FormatGeneralizedTime(Now());
  return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + separator + t.substr(8, 2) + ":" +
         t.substr(10, 2) + ":" + t.substr(12, 2) + tail;
}

// Reads and verifies a value as a consumer would, from bytes alone, and reduces the report to its
// earliest stop. With no roots given, the chain is left unchecked and does not count as a stop.
Stop FirstStop(const Bytes& value, const Bytes& digest = Digest(), const std::vector<Bytes>& roots = {}) {
  std::string why;
  std::optional<SesSignature> parsed = ParseSignature(value, &why);
  EXPECT_TRUE(parsed) << why;
  // No table row expects -2, so an unreadable value cannot pass for one of the expected results,
  // and a loop over rows can go on to the next row.
  if (!parsed) return Stop{-2, CheckCause::kNone};
  const VerifyReport report = VerifySignedValue(digest, *parsed, roots);
  const int first = report.FirstStopped();
  return first < 0 ? kPasses : Stop{first, report.checks[first].cause};
}

// Reads the fixture's seals and compares the fields with what MakeSeal put in. The last step
// encodes the fields again and expects identical bytes: the maker's signature is over encoded
// bytes, so a writer that differed by one byte would break it.
TEST(SesRoundTrip, SealsOfBothLayoutsReadBackAsWritten) {
  for (SesLayout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    const Bytes der = SealDer(layout);
    std::string why;
    std::optional<SesSeal> seal = ParseSeal(der, &why);
    ASSERT_TRUE(seal) << why;
    EXPECT_EQ(seal->layout, layout);
    EXPECT_EQ(seal->headerId, "ES");
    EXPECT_EQ(seal->version, layout == SesLayout::kV4 ? 4 : 2);
    EXPECT_EQ(seal->vendorId, kVendor);
    EXPECT_EQ(seal->esId.size(), 32u);
    EXPECT_EQ(seal->name, layout == SesLayout::kV4 ? kSealV4Name : kSealV1Name);
    // Only the v4 layout has a certificate list type. In v1 the field must come back absent, not
    // as some default number.
    EXPECT_EQ(seal->certListType.has_value(), layout == SesLayout::kV4);
    ASSERT_EQ(seal->certs.size(), 1u);
    EXPECT_EQ(seal->certs[0], SignerCert());
    EXPECT_EQ(seal->createDate.generalized, layout == SesLayout::kV4);
    // A date's epoch is set only if its text could be read as a time.
    EXPECT_TRUE(seal->validStart.epoch && seal->validEnd.epoch);
    EXPECT_EQ(seal->picture.type, "PNG");
    EXPECT_EQ(seal->picture.data, TinyPng());
    EXPECT_EQ(seal->picture.width, kPictureWidthMm);
    EXPECT_EQ(seal->picture.height, kPictureHeightMm);
    EXPECT_EQ(seal->makerCert, MakerCert());
    EXPECT_EQ(seal->makerAlgorithm, kOidSm2WithSm3);
    EXPECT_EQ(seal->der, der);
    EXPECT_EQ(CheckMaker(*seal).state, CheckState::kOk);
    EXPECT_EQ(Reencoded(*seal), der);  // the fields give the same bytes again
  }
}

// Pins down which bytes the maker signs. In v4 it is the seal info alone. In v1 it is a SEQUENCE
// of seal info, maker certificate and algorithm, so there the signature covers those two as well.
TEST(SesRoundTrip, MakerSignsSealInfoInV4AndTheFlattenedSealInV1) {
  const SesSeal v4 = ParsedSeal(SesLayout::kV4);
  const SesSeal v1 = ParsedSeal(SesLayout::kV1);
  EXPECT_EQ(v4.makerSigned, v4.sealInfoDer);
  const auto flattened = [](const SesSeal& seal) {
    return ToBytes(
        der::Seq(ToString(seal.sealInfoDer), der::OctetString(ToString(seal.makerCert)), der::Oid(kOidSm2WithSm3)));
  };
  EXPECT_EQ(v1.makerSigned, flattened(v1));
  // Each layout accepts its own rule only.
  for (SesLayout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    SesSeal seal = ParsedSeal(layout);
    // Signs with the genuine maker key but by the rule of the other layout. The choice of bytes is
    // then the one possible reason for the failure, and a reader that accepted either rule would
    // be caught.
    seal.makerSignature = *Sm2Sign(MakerKey(), layout == SesLayout::kV4 ? flattened(seal) : seal.sealInfoDer);
    const CheckOutcome maker = CheckMaker(*ParseSeal(Reencoded(seal)));
    EXPECT_EQ(maker.state, CheckState::kFail);
    EXPECT_EQ(maker.cause, CheckCause::kDoesNotHold);
  }
}

// Carries a signed value through writing, reading, writing again and verifying. The tags differ by
// layout: v4 holds its time as GeneralizedTime, v1 holds the same kind of text in a BIT STRING.
TEST(SesRoundTrip, SignedValuesOfBothLayoutsVerify) {
  for (SesLayout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    const SesSignature made = Signed(layout);
    std::string why;
    std::optional<SesSignature> parsed = ParseSignature(made.der, &why);
    ASSERT_TRUE(parsed) << why;
    EXPECT_EQ(parsed->layout, layout);
    EXPECT_EQ(parsed->version, made.seal.version);
    EXPECT_EQ(parsed->seal.der, SealDer(layout));
    EXPECT_EQ(parsed->dataHash.bytes, Digest());
    EXPECT_EQ(parsed->dataHash.type, V_ASN1_BIT_STRING);
    EXPECT_EQ(parsed->timeInfo.type, layout == SesLayout::kV4 ? V_ASN1_GENERALIZEDTIME : V_ASN1_BIT_STRING);
    EXPECT_EQ(parsed->signTime, made.signTime);
    EXPECT_EQ(parsed->propertyInfo, "/Doc_0/Signs/Sign_0/Signature.xml");
    EXPECT_EQ(parsed->signerCert, SignerCert());
    EXPECT_EQ(parsed->algorithm, kOidSm2WithSm3);
    EXPECT_FALSE(parsed->timeStamp);
    EXPECT_EQ(Unsigned(*parsed), made.der);
    // Without roots the chain is "not-checked", and without a token the time-stamp is
    // "not-present". Neither counts as a stop, so FirstStopped is still -1.
    const VerifyReport report = VerifySignedValue(Digest(), *parsed, {});
    EXPECT_EQ(report.FirstStopped(), -1) << report.Detail().Format();
    // Compares the whole report line, so a changed word, order or separator in the format shows up
    // here.
    EXPECT_EQ(report.Detail().Format(),
              std::string("dataHash: ok; signature: ok; signerInSeal: ok; seal: ok; certificate: ok (valid at the sign "
                          "time); timeStamp: not-present; layout: ") +
                  LayoutName(layout) + "; chain: not-checked");
    // The root that makes the seals also issued the signer's certificate, so handing in its
    // certificate lets the chain check succeed.
    const VerifyReport trusted = VerifySignedValue(Digest(), *parsed, {MakerCert()});
    EXPECT_EQ(trusted.FirstStopped(), -1) << trusted.Detail().Format();
    EXPECT_NE(trusted.Detail().Format().find("; chain: ok"), std::string::npos);
  }
}

// ---- Quirks of real producers: each row changes a good value the way some
// producer writes it (re-signing what the change covers); all verify but the
// last. ----

struct Quirk {
  const char* name;
  // A function and not ready bytes: building the table then signs nothing, and each value is made
  // when its row runs, with a fresh time.
  std::function<Bytes()> make;
  Stop stop;
};

const std::vector<Quirk>& Quirks() {
  static const std::vector<Quirk> quirks = {
      {"raw r||s signer signature (v4)",
       [] {
         // The signature stands outside the bytes it covers, so its form can change from DER to 64
         // raw bytes without signing again.
         SesSignature s = Signed(SesLayout::kV4);
         s.signature = RawSignature(s.signature);
         return Unsigned(s);
       },
       kPasses},
      {"raw r||s signer signature (v1)",
       [] {
         SesSignature s = Signed(SesLayout::kV1);
         s.signature = RawSignature(s.signature);
         return Unsigned(s);
       },
       kPasses},
      {"raw r||s maker signature",
       [] {
         // The maker's signature is not part of the seal info, so re-encoding is enough for the
         // seal. The signer then signs around the changed seal, whose bytes are part of what the
         // signer covers.
         SesSeal seal = ParsedSeal(SesLayout::kV4);
         seal.makerSignature = RawSignature(seal.makerSignature);
         return Signed(Reencoded(seal)).der;
       },
       kPasses},
      {"SignedData OID over a plain value (v4)",
       [] {
         // In v4 the algorithm field follows the signed part, so the old signature still fits
         // after the change.
         SesSignature s = Signed(SesLayout::kV4);
         s.algorithm = kOidSignedData;
         return Unsigned(s);
       },
       kPasses},
      {"SignedData OID over a plain value (v1, inside TBS_Sign)",
       [] {
         // In v1 the algorithm is part of the signed bytes. Keeping the old signature would fail
         // the signature check, so the signer signs again with the changed field in place.
         SesSignature s = Signed(SesLayout::kV1);
         s.algorithm = kOidSignedData;
         return Resigned(s);
       },
       kPasses},
      {"UTCTime dates in a v4 seal",
       [] {
         // Asking MakeSesTime for the other layout gives the same moment in the other date form.
         // The dates belong to the seal info, so the maker has to sign again.
         SesSeal seal = ParsedSeal(SesLayout::kV4);
         seal.createDate = *MakeSesTime(*seal.createDate.epoch, SesLayout::kV1);
         seal.validStart = *MakeSesTime(*seal.validStart.epoch, SesLayout::kV1);
         seal.validEnd = *MakeSesTime(*seal.validEnd.epoch, SesLayout::kV1);
         return Signed(Resealed(seal)).der;
       },
       kPasses},
      {"GeneralizedTime dates in a v1 seal",
       [] {
         // The create date stays in UTCTime, so this seal mixes both date forms.
         SesSeal seal = ParsedSeal(SesLayout::kV1);
         seal.validStart = *MakeSesTime(*seal.validStart.epoch, SesLayout::kV4);
         seal.validEnd = *MakeSesTime(*seal.validEnd.epoch, SesLayout::kV4);
         return Signed(Resealed(seal)).der;
       },
       kPasses},
      {"certListType 3 with certificates",
       [] {
         SesSeal seal = ParsedSeal(SesLayout::kV4);
         // MakeSeal writes 1 for a list of certificates. Here the number changes and the list does
         // not, so a reader has to go by what the list holds.
         seal.certListType = 3;
         return Signed(Resealed(seal)).der;
       },
       kPasses},
      {"certificate digests instead of certificates",
       [] {
         SesSeal seal = ParsedSeal(SesLayout::kV4);
         // The list now holds an algorithm name with the SM3 digest of the signer's certificate.
         // The certificates are cleared, so the signer can be found only by hashing the
         // certificate in the signed value.
         seal.certListType = 2;
         seal.certDigests = {{"sm3", Sm3(SignerCert())}};
         seal.certs.clear();
         return Signed(Resealed(seal)).der;
       },
       kPasses},
      {"v1 time as yyyy-MM-dd HH:mm:ss",
       [] {
         SesSignature s = Signed(SesLayout::kV1);
         // There is no zone mark, and the reader takes such a text as UTC. A reading as local time
         // could move the sign time out of the certificate's validity.
         SetText(&s.timeInfo, V_ASN1_BIT_STRING, DashedNow(' ', ""));
         return Resigned(s);
       },
       kPasses},
      {"v1 time with T, milliseconds and Z",
       [] {
         SesSignature s = Signed(SesLayout::kV1);
         SetText(&s.timeInfo, V_ASN1_BIT_STRING, DashedNow('T', ".377Z"));
         return Resigned(s);
       },
       kPasses},
      {"v1 time in an OCTET STRING",
       [] {
         SesSignature s = Signed(SesLayout::kV1);
         // The text is the usual one; only the tag around it differs from the BIT STRING that v1
         // values normally use.
         SetText(&s.timeInfo, V_ASN1_OCTET_STRING, FormatGeneralizedTime(Now()));
         return Resigned(s);
       },
       kPasses},
      {"v4 GeneralizedTime without Z",
       [] {
         SesSignature s = Signed(SesLayout::kV4);
         std::string time = FormatGeneralizedTime(Now());
         // Drops the last character, which is the Z.
         time.pop_back();
         SetText(&s.timeInfo, V_ASN1_GENERALIZEDTIME, time);
         return Resigned(s);
       },
       kPasses},
      {"data hash in an OCTET STRING",
       [] {
         SesSignature s = Signed(SesLayout::kV1);
         // The digest bytes stay the same under another tag. The data hash check has to compare
         // bytes and not tags, and the tag is signed, so the signer signs again.
         s.dataHash.type = V_ASN1_OCTET_STRING;
         return Resigned(s);
       },
       kPasses},
      {"relative property info",
       [] {
         SesSignature s = Signed(SesLayout::kV4);
         // VerifySignedValue is given no path to compare with. This row and the two after it only
         // need the text to be read and to be covered by the signature.
         s.propertyInfo = "Doc_0/Signs/Sign_0/Signature.xml";
         return Resigned(s);
       },
       kPasses},
      {"JSON property info",
       [] {
         SesSignature s = Signed(SesLayout::kV4);
         s.propertyInfo = "{\"doc.DocID\":\"7\";\"ofd.Sign\":\"/Doc_0/Signs/Sign_0/Signature.xml\"}";
         return Resigned(s);
       },
       kPasses},
      {"one space as property info",
       [] {
         SesSignature s = Signed(SesLayout::kV4);
         s.propertyInfo = " ";
         return Resigned(s);
       },
       kPasses},
      {"UTF-8 in an IA5String property info",
       [] {
         // The TBS bytes are put together by hand, so that bytes above 7F stand under the
         // IA5String tag whatever the library's writer would choose. The order is version, seal,
         // time, data hash, property info.
         const SesSignature s = Signed(SesLayout::kV4);
         return V4Around(der::Seq(
             der::Integer(4), ToString(s.seal.der), der::Tlv(der::kGeneralizedTime, s.timeInfo.Text()),
             der::BitString(ToString(Digest())), der::Tlv(der::kIa5String, "/Doc_0/\xE7\xAD\xBE\xE7\xAB\xA0.xml")));
       },
       kPasses},
      {"double-encoded seal name",
       [] {
         SesSeal seal = ParsedSeal(SesLayout::kV4);
         seal.name = "\xC3\xA6\xC2\xB5\xC2\x8B\xC3\xA8\xC2\xAF\xC2\x95";
         return Signed(Resealed(seal)).der;
       },
       kPasses},
      {"v1 layout with version 4",
       [] {
         SesSeal seal = ParsedSeal(SesLayout::kV1);
         // The version number here contradicts the structure. The reader must tell the layouts
         // apart by their elements, or it would look for v4 fields in a v1 value. The next row
         // does the same with a number neither layout normally has.
         seal.version = 4;
         SesSignature s = Signed(Resealed(seal));
         s.version = 4;
         return Resigned(s);
       },
       kPasses},
      {"v4 layout with version 5",
       [] {
         SesSeal seal = ParsedSeal(SesLayout::kV4);
         seal.version = 5;
         SesSignature s = Signed(Resealed(seal));
         s.version = 5;
         return Resigned(s);
       },
       kPasses},
      {"seal extensions with critical absent and FALSE",
       [] {
         SesSeal seal = ParsedSeal(SesLayout::kV4);
         // A critical value of -1 leaves the field out of the encoding and 0 writes an explicit
         // FALSE, so the list holds both forms.
         seal.extensions = {{"1.2.156.112600.7.1", -1, ToBytes("one")},
                            {"1.3.6.1.4.1.54706.1", 0, ToBytes("two")},
                            {"1.2.156.10197.6.7.2.2.1", -1, ToBytes("tax")}};
         return Signed(Resealed(seal)).der;
       },
       kPasses},
      {"empty seal extDatas",
       [] {
         const SesSeal seal = ParsedSeal(SesLayout::kV4);
         // Takes the seal info out of its header, appends an empty SEQUENCE (30 00) and wraps it
         // again with the new length. These bytes differ from the signed ones, so the maker's
         // signature has to be made anew over them.
         const std::string info = der::Tlv(der::kSequence, Content(seal.sealInfoDer) + der::Seq());
         const Bytes makerSignature = *Sm2Sign(MakerKey(), ToBytes(info));
         const std::string sealDer = der::Seq(info, der::OctetString(ToString(seal.makerCert)),
                                              der::Oid(kOidSm2WithSm3), der::BitString(ToString(makerSignature)));
         return Signed(ToBytes(sealDer)).der;
       },
       kPasses},
      {"TBS_Sign extensions tagged [0]",
       [] {
         SesSignature s = Signed(SesLayout::kV4);
         // Extensions belong to the signed part, so the value is signed again after they are
         // added.
         s.extensions = {{"1.2.156.112600.7.2", -1, ToBytes("x")}};
         return Resigned(s);
       },
       kPasses},
      {"TBS_Sign extensions untagged",
       [] {
         const SesSignature s = Signed(SesLayout::kV4);
         // The library writes these extensions under a [0] tag, as in the row before. The untagged
         // form is therefore appended to the TBS content by hand, and V4Around signs the result.
         const std::string ext = der::Seq(der::Seq(der::Oid("1.2.156.112600.7.3"), der::OctetString("y")));
         return V4Around(der::Tlv(der::kSequence, Content(s.tbsDer) + ext));
       },
       kPasses},
      {"time-stamp tagged [0]",
       [] {
         SesSignature s = Signed(SesLayout::kV4);
         // The token stamps the finished signature and is stored after it, outside the signed
         // part. Signing again here would give another signature, and the token would no longer
         // match it.
         s.timeStamp = MakeToken(Material().tsa, s.signature, Now());
         return Unsigned(s);
       },
       kPasses},
      {"time-stamp untagged", [] { return V4Around(ToString(Signed(SesLayout::kV4).tbsDer), "", true); }, kPasses},
      {"a time-stamp that is no token",
       [] {
         SesSignature s = Signed(SesLayout::kV4);
         // The bytes still fit into the value, so parsing succeeds and the signature holds. The
         // failure must come from the time-stamp check alone.
         s.timeStamp = ToBytes("a time-stamp token");
         return Unsigned(s);
       },
       Fails(R::kTimeStamp)},
      {"signature over other bytes than TBS_Sign",
       [] {
         SesSignature s = Signed(SesLayout::kV4);
         // Made with the signer's own key but over the document's digest. The key is right and the
         // covered bytes are wrong, so a verifier that tried the digest as well would be caught.
         s.signature = *Sm2Sign(SignerKey(), Digest());
         return Unsigned(s);
       },
       Fails(R::kSignature)},
  };
  return quirks;
}

TEST(SesQuirks, ReadAndVerifiedAsProducersWriteThem) {
  for (const Quirk& quirk : Quirks()) {
    SCOPED_TRACE(quirk.name);
    EXPECT_EQ(FirstStop(quirk.make()), quirk.stop);
  }
}

// A constructed element with an indefinite length (BER).
std::string Indefinite(const std::string& content) {
  // 80 in the length byte means "until the end mark", and the two zero bytes at the end are that
  // mark.
  return std::string("\x30\x80", 2) + content + std::string(2, '\0');
}

// Covers three cases: a seal in BER, a signed value that embeds such a seal, and a value whose TBS
// part is BER. When a signature was made over DER but the data arrives as BER, it can hold only
// over the re-encoding, and the report has to say so.
TEST(SesQuirks, BerIsCheckedOverItsDerReencodingAndSaysSo) {
  const SesSeal seal = ParsedSeal(SesLayout::kV4);
  // What follows the seal info inside the seal: maker certificate, algorithm and signature, taken
  // over unchanged.
  const std::string rest = Content(seal.der).substr(seal.sealInfoDer.size());
  // Both the seal and its seal info get indefinite lengths while their contents stay the same. The
  // DER re-encoding must therefore equal the fixture's seal byte for byte.
  const Bytes ber = ToBytes(Indefinite(Indefinite(Content(seal.sealInfoDer)) + rest));
  std::string why;
  std::optional<SesSeal> parsed = ParseSeal(ber, &why);
  ASSERT_TRUE(parsed) << why;
  EXPECT_EQ(parsed->der, ber);
  EXPECT_EQ(parsed->derReencoded, seal.der);
  const CheckOutcome maker = CheckMaker(*parsed);
  EXPECT_EQ(maker.state, CheckState::kOk);
  EXPECT_EQ(maker.reason, "over the DER re-encoding of BER data");
  // DER data needs no re-encoding.
  EXPECT_TRUE(seal.derReencoded.empty() && seal.makerSignedReencoded.empty());

  // A signed value embedding the BER seal as it is.
  std::optional<SesSignature> embedding = ParseSignature(Signed(ber).der);
  ASSERT_TRUE(embedding);
  VerifyReport report = VerifySignedValue(Digest(), *embedding, {});
  std::string detail = report.Detail().Format();
  EXPECT_EQ(report.FirstStopped(), -1) << detail;
  EXPECT_NE(detail.find("; seal: ok (over the DER re-encoding of BER data);"), std::string::npos) << detail;
  // The signer signed a TBS part that holds the BER seal as it is, so this signature holds over
  // the bytes as they stand and carries no remark, unlike the seal's.
  EXPECT_NE(detail.find("; signature: ok;"), std::string::npos) << detail;

  // A TBS_Sign in BER whose signature was made over its DER.
  const SesSignature good = Signed(SesLayout::kV4);
  // The other way round: the embedded seal is DER, but the TBS part around it is BER, and the
  // signature is the one made over the DER form.
  const Bytes value = ToBytes(der::Seq(Indefinite(Content(good.tbsDer)), der::OctetString(ToString(SignerCert())),
                                       der::Oid(kOidSm2WithSm3), der::BitString(ToString(good.signature))));
  std::optional<SesSignature> berValue = ParseSignature(value, &why);
  ASSERT_TRUE(berValue) << why;
  EXPECT_EQ(berValue->tbsReencoded, good.tbsDer);
  report = VerifySignedValue(Digest(), *berValue, {});
  detail = report.Detail().Format();
  EXPECT_EQ(report.FirstStopped(), -1) << detail;
  EXPECT_NE(detail.find("; signature: ok (over the DER re-encoding of BER data);"), std::string::npos) << detail;
}

// ---- Bad input ----

const std::string kTime = der::Tlv(der::kGeneralizedTime, "20240101000000Z");

// A four-element seal around a property info built by hand.
std::string SealWith(const std::string& property) {
  // ParseSeal looks at the structure only. The certificate "c" and the signature "s" are mere
  // fillers, and the seal still parses, so a row can break the property info alone.
  const std::string header =
      der::Seq(der::Tlv(der::kIa5String, "ES"), der::Integer(4), der::Tlv(der::kIa5String, "vendor"));
  const std::string picture =
      der::Seq(der::Tlv(der::kIa5String, "PNG"), der::OctetString("p"), der::Integer(1), der::Integer(1));
  return der::Seq(der::Seq(header, der::Tlv(der::kIa5String, "id"), property, picture), der::OctetString("c"),
                  der::Oid(kOidSm2WithSm3), der::BitString("s"));
}

// Hands malformed data to both parsers; each must refuse it and give a reason. The row with the
// length past its end claims 7F FF FF FF, or 2147483647, content bytes and has two. The row of six
// elements adds two NULLs to a v4 value of four, one more than the optional time-stamp allows for.
TEST(SesBadInput, RefusedWithAReason) {
  const Bytes good = Signed(SesLayout::kV4).der;
  const SesSeal seal = ParsedSeal(SesLayout::kV4);
  const std::string sealDer = ToString(seal.der);
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty", ""},
      {"empty SEQUENCE", der::Seq()},
      {"not a SEQUENCE", der::OctetString("abc")},
      {"text", "not DER at all"},
      {"length past the end", std::string("\x30\x84\x7f\xff\xff\xff\x04\x01", 8)},
      {"indefinite length left open", std::string("\x30\x80\x02\x01\x01", 5)},
      // a seal of three elements: the maker's signature missing
      {"seal of three elements", der::Seq(ToString(seal.sealInfoDer), der::OctetString("c"), der::Oid(kOidSm2WithSm3))},
      // the embedded seal is an INTEGER
      {"signed value without a seal",
       der::Seq(der::Seq(der::Integer(4), der::Integer(7), der::Tlv(der::kGeneralizedTime, "20240101000000Z"),
                         der::BitString("h"), der::Tlv(der::kIa5String, "p")),
                der::OctetString("c"), der::Oid(kOidSm2WithSm3), der::BitString("s"))},
      // the data hash is an INTEGER
      {"data hash of the wrong type",
       der::Seq(der::Seq(der::Integer(4), sealDer, der::Tlv(der::kGeneralizedTime, "20240101000000Z"), der::Integer(1),
                         der::Tlv(der::kIa5String, "p")),
                der::OctetString("c"), der::Oid(kOidSm2WithSm3), der::BitString("s"))},
      // the property info is an OCTET STRING
      {"property info not text",
       der::Seq(der::Seq(der::Integer(4), sealDer, der::Tlv(der::kGeneralizedTime, "20240101000000Z"),
                         der::BitString("h"), der::OctetString("p")),
                der::OctetString("c"), der::Oid(kOidSm2WithSm3), der::BitString("s"))},
      // a signed value of six elements
      {"signed value of six elements", der::Tlv(der::kSequence, Content(good) + der::Null() + der::Null())},
      {"seal name not text", SealWith(der::Seq(der::Integer(1), der::Integer(5), der::Integer(1),
                                               der::Seq(der::OctetString("c")), kTime, kTime, kTime))},
      {"certificate list of integers",
       SealWith(der::Seq(der::Integer(1), der::Tlv(der::kUtf8String, "n"), der::Integer(1), der::Seq(der::Integer(3)),
                         kTime, kTime, kTime))},
      {"seal date not a time",
       SealWith(der::Seq(der::Integer(1), der::Tlv(der::kUtf8String, "n"), der::Integer(1),
                         der::Seq(der::OctetString("c")), der::OctetString("x"), kTime, kTime))},
  };
  // The hand-made seal itself is fine: each row fails for its own reason.
  ASSERT_TRUE(ParseSeal(ToBytes(SealWith(der::Seq(der::Integer(1), der::Tlv(der::kUtf8String, "n"), der::Integer(1),
                                                  der::Seq(der::OctetString("c")), kTime, kTime, kTime)))));
  // Rows for seals also go to the signed value parser and the other way round, because neither
  // kind may be mistaken for the other.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes bytes = ToBytes(row.bytes);
    std::string why;
    EXPECT_FALSE(ParseSignature(bytes, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(ParseSeal(bytes, &why));
    EXPECT_FALSE(why.empty());
  }
}

// Tries each shorter prefix, from zero bytes to one byte less than the whole. The outer length
// promises more than a prefix holds, so a parser that overlooked this would accept incomplete
// data.
TEST(SesBadInput, EveryTruncationIsRefused) {
  for (SesLayout layout : kLayouts) {
    const Bytes value = Signed(layout).der;
    const Bytes seal = SealDer(layout);
    for (std::size_t size = 0; size < value.size(); ++size) {
      // ASSERT ends the test at the first accepted cut, which keeps one mistake from being
      // reported for thousands of sizes.
      ASSERT_FALSE(ParseSignature(value.data(), size)) << LayoutName(layout) << " cut at " << size;
    }
    for (std::size_t size = 0; size < seal.size(); ++size) {
      ASSERT_FALSE(ParseSeal(seal.data(), size)) << LayoutName(layout) << " cut at " << size;
    }
  }
}

// ---- One change, one failing check ----

struct Change {
  const char* name;
  // Edits a freshly signed value in place. The test then encodes it with the old signature, so the
  // edit is not covered.
  std::function<void(SesSignature&)> change;
  Stop stop;
};

// Several edits break more than one check, and the row names the earliest. A changed data hash
// also spoils the signature, but the hash is compared first. Another signer's certificate is not
// in the seal either, but the signature check comes before that one.
TEST(SesChanges, EverySignedValueFieldFailsItsCheck) {
  const Bytes other = OtherSignerCert();
  // The time row flips the lowest bit of the last year digit, which turns 2024 into 2025 and
  // always yields another digit. The time stays readable, so the signature is what fails.
  const std::vector<Change> changes = {
      {"version", [](SesSignature& s) { s.version += 1; }, Fails(R::kSignature)},
      {"time", [](SesSignature& s) { s.timeInfo.bytes[3] ^= 1; }, Fails(R::kSignature)},
      {"data hash", [](SesSignature& s) { s.dataHash.bytes[0] ^= 1; }, Fails(R::kDataHash)},
      {"property info", [](SesSignature& s) { s.propertyInfo += "x"; }, Fails(R::kSignature)},
      {"signer certificate: another signer's", [&](SesSignature& s) { s.signerCert = other; }, Fails(R::kSignature)},
      {"signer certificate: damaged", [](SesSignature& s) { s.signerCert.resize(s.signerCert.size() / 2); },
       Fails(R::kSignature, CheckCause::kCertificateDamaged)},
      {"signer certificate: not SM2", [](SesSignature& s) { s.signerCert = EcCertificate(); },
       Fails(R::kSignature, CheckCause::kCertificateNotSm2)},
      {"algorithm", [](SesSignature& s) { s.algorithm = kForeignOid; },
       Fails(R::kSignature, CheckCause::kForeignAlgorithm)},
      {"signature: a bit", [](SesSignature& s) { s.signature[s.signature.size() - 1] ^= 1; }, Fails(R::kSignature)},
      {"signature: shorter", [](SesSignature& s) { s.signature.pop_back(); }, Fails(R::kSignature)},
  };
  for (SesLayout layout : kLayouts) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(LayoutName(layout)) + ": " + change.name);
      // Each row starts from a newly signed value, so edits do not add up.
      SesSignature s = Signed(layout);
      change.change(s);
      EXPECT_EQ(FirstStop(Unsigned(s)), change.stop);
    }
    SCOPED_TRACE(std::string(LayoutName(layout)) + ": the document's digest");
    Bytes digest = Digest();
    // Here the value is intact and the digest handed in differs by one bit, as it would for a
    // changed document.
    digest[5] ^= 0x80;
    EXPECT_EQ(FirstStop(Signed(layout).der, digest), Fails(R::kDataHash));
  }
}

struct SealChange {
  const char* name;
  // Edits a parsed copy of the seal; the maker's old signature stays in it unless the row changes
  // that itself.
  std::function<void(SesSeal&)> change;
  Stop stop;
};

// The same for the seal. When the signer is removed from the list, the maker's signature is broken
// too, but the search for the signer in the seal comes first. In v4 the signature does not cover
// the maker's certificate; another certificate still fails because its key does not match.
TEST(SesChanges, EverySealFieldFailsTheMakerCheck) {
  const Bytes other = OtherSignerCert();
  // The new values differ from the fixture's in both layouts: type 3 against 1 in v4 and 2 in v1.
  // The first digit of the seal ID becomes 1 if it was 0 and 0 otherwise, so it changes whatever
  // the hash gave.
  const std::vector<SealChange> changes = {
      {"header ID", [](SesSeal& s) { s.headerId = "EZ"; }, Fails(R::kSealSignature)},
      {"version", [](SesSeal& s) { s.version += 1; }, Fails(R::kSealSignature)},
      {"vendor", [](SesSeal& s) { s.vendorId += "x"; }, Fails(R::kSealSignature)},
      {"seal ID", [](SesSeal& s) { s.esId[0] = s.esId[0] == '0' ? '1' : '0'; }, Fails(R::kSealSignature)},
      {"type", [](SesSeal& s) { s.type = 3; }, Fails(R::kSealSignature)},
      {"name", [](SesSeal& s) { s.name += "!"; }, Fails(R::kSealSignature)},
      {"certificate list: one more", [&](SesSeal& s) { s.certs.push_back(other); }, Fails(R::kSealSignature)},
      {"certificate list: signer removed", [&](SesSeal& s) { s.certs = {other}; }, Fails(R::kSignerInSeal)},
      {"create date", [](SesSeal& s) { s.createDate.text[3] ^= 1; }, Fails(R::kSealSignature)},
      {"valid start", [](SesSeal& s) { s.validStart.text[2] ^= 1; }, Fails(R::kSealSignature)},
      {"valid end", [](SesSeal& s) { s.validEnd.text[1] = '9'; }, Fails(R::kSealSignature)},
      {"picture type", [](SesSeal& s) { s.picture.type = "png"; }, Fails(R::kSealSignature)},
      {"picture data", [](SesSeal& s) { s.picture.data.back() ^= 1; }, Fails(R::kSealSignature)},
      {"picture width", [](SesSeal& s) { s.picture.width += 1; }, Fails(R::kSealSignature)},
      {"picture height", [](SesSeal& s) { s.picture.height += 1; }, Fails(R::kSealSignature)},
      {"extension added",
       [](SesSeal& s) {
         s.extensions.push_back({"1.2.3.4", -1, ToBytes("e")});
       },
       Fails(R::kSealSignature)},
      {"maker certificate", [&](SesSeal& s) { s.makerCert = other; }, Fails(R::kSealSignature)},
      {"maker certificate: not SM2", [](SesSeal& s) { s.makerCert = EcCertificate(); },
       Fails(R::kSealSignature, CheckCause::kCertificateNotSm2)},
      {"maker algorithm", [](SesSeal& s) { s.makerAlgorithm = kForeignOid; },
       Fails(R::kSealSignature, CheckCause::kForeignAlgorithm)},
      {"maker signature", [](SesSeal& s) { s.makerSignature[10] ^= 4; }, Fails(R::kSealSignature)},
  };
  for (SesLayout layout : kLayouts) {
    for (const SealChange& change : changes) {
      SCOPED_TRACE(std::string(LayoutName(layout)) + ": " + change.name);
      SesSeal seal = ParsedSeal(layout);
      change.change(seal);
      // The signer signs over the changed seal, so that the seal's own
      // checks are the first to fail.
      EXPECT_EQ(FirstStop(Signed(Reencoded(seal)).der), change.stop);
    }
    SCOPED_TRACE(std::string(LayoutName(layout)) + ": certificate list type");
    // Handled apart from the table because v1 has no such field.
    if (layout == SesLayout::kV4) {
      SesSeal seal = ParsedSeal(layout);
      // The same number passes among the quirks, where the maker signs again. So it is the old
      // signature that fails here and not the value 3.
      seal.certListType = 3;
      EXPECT_EQ(FirstStop(Signed(Reencoded(seal)).der), Fails(R::kSealSignature));
    }
  }
}

// The changed seals are signed again by the maker and the signer, so the signature checks pass and
// the dates alone decide.
TEST(SesChanges, ValidityAtTheSignTime) {
  const std::int64_t now = Now();
  const std::int64_t day = 86400;
  for (SesLayout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    SesSeal expired = ParsedSeal(layout);
    // A window from 30 to 2 days ago, closed before the sign time of now. The next case opens in 2
    // days.
    expired.validStart = *MakeSesTime(now - 30 * day, layout);
    expired.validEnd = *MakeSesTime(now - 2 * day, layout);
    EXPECT_EQ(FirstStop(Signed(Resealed(expired)).der), Fails(R::kSealValidity));

    SesSeal future = ParsedSeal(layout);
    future.validStart = *MakeSesTime(now + 2 * day, layout);
    future.validEnd = *MakeSesTime(now + 30 * day, layout);
    EXPECT_EQ(FirstStop(Signed(Resealed(future)).der), Fails(R::kSealValidity));

    // The seal is valid for five years, the signer's certificate for one.
    EXPECT_EQ(FirstStop(Signed(SealDer(layout), now + 2 * 365 * day).der), Fails(R::kCertValidity));

    SesSignature unreadable = Signed(layout);
    // The tag stays and only the text becomes unreadable, so the value still parses. The seal's
    // validity is the first check that needs the sign time, which is why the stop shows there with
    // its own cause.
    SetText(&unreadable.timeInfo, unreadable.timeInfo.type, "yesterday");
    EXPECT_EQ(FirstStop(Resigned(unreadable)), Fails(R::kSealValidity, CheckCause::kSignTimeUnreadable));
  }
}

TEST(SesChanges, ChainToTheTrustedRoots) {
  const Bytes value = Signed(SesLayout::kV4).der;
  EXPECT_EQ(FirstStop(value, Digest(), {MakerCert()}), kPasses);
  // A root that did not issue the signer's certificate.
  const Identity other = MakeIdentity("Another Root", nullptr, 30);
  EXPECT_EQ(FirstStop(value, Digest(), {other.cert}), Fails(R::kChain));
  std::optional<SesSignature> parsed = ParseSignature(value);
  const std::string detail = VerifySignedValue(Digest(), *parsed, {other.cert}).Detail().Format();
  // One broken chain shows twice in the detail, under "certificate" and under "chain", while
  // FirstStop names the chain check.
  EXPECT_NE(detail.find("; certificate: fail (signer certificate: "), std::string::npos) << detail;
  EXPECT_NE(detail.find("; chain: fail (signer certificate: "), std::string::npos) << detail;
}

// What a verifier worked out before for the same bytes, handed in: the
// report is the one the value alone gives (validity judged at a token's time
// too), and a maker's check handed in is taken as it is.
TEST(SesChanges, AidsGiveTheReportTheValueAloneGives) {
  const Identity other = MakeIdentity("Another Root", nullptr, 30);
  SesSeal renamed = ParsedSeal(SesLayout::kV4);
  renamed.name += "!";
  X509Ptr signer = ParseCertificate(SignerCert());
  X509Ptr maker = ParseCertificate(MakerCert());
  // SM2 signatures include an identifier of the signer in the hash, and OpenSSL takes it from the
  // certificate object. It is set on both certificates before they are handed in.
  ASSERT_TRUE(signer && maker && SetSm2Id(signer.get()) && SetSm2Id(maker.get()));
  // Signed a minute ago, with a token over the signature `after` seconds later.
  auto stamped = [](std::int64_t after) {
    // Signed at now - 60 with a token `after` seconds later. 5 gives a token from 55 seconds ago.
    // -86400 gives one from a day and a minute ago, before the signer's certificate began ten
    // minutes ago but within the 30 days of the TSA's and the root's.
    SesSignature s = Signed(SealDer(SesLayout::kV4), Now() - 60);
    s.timeStamp = MakeToken(Material().tsa, s.signature, Now() - 60 + after);
    return Unsigned(s);
  };
  const struct {
    const char* what;
    Bytes value;
    std::vector<Bytes> roots;
  } rows[] = {
      {"v4, chained", Signed(SesLayout::kV4).der, {MakerCert()}},
      {"v1, no roots", Signed(SesLayout::kV1).der, {}},
      {"another root", Signed(SesLayout::kV4).der, {other.cert}},
      {"a seal the maker did not sign", Signed(Reencoded(renamed)).der, {MakerCert()}},
      {"time-stamped, chained", stamped(5), {MakerCert()}},
      {"time-stamped before the certificate", stamped(-86400), {MakerCert()}},
      {"time-stamped, another root", stamped(5), {other.cert}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const SesSignature parsed = *ParseSignature(row.value);
    std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>> roots(X509_STORE_new());
    // The store keeps its own reference to the certificate, so the temporary may be released at
    // the end of the statement.
    for (const Bytes& root : row.roots) X509_STORE_add_cert(roots.get(), ParseCertificate(root).get());
    const CheckOutcome makerCheck = CheckMaker(parsed.seal, maker.get());
    // The aids hold plain pointers to objects owned here, which must outlive the call.
    VerifyAids aids;
    aids.makerCheck = &makerCheck;
    aids.signerCert = signer.get();
    aids.makerCert = maker.get();
    aids.roots = roots.get();
    const VerifyReport alone = VerifySignedValue(Digest(), parsed, row.roots);
    const VerifyReport aided = VerifySignedValue(Digest(), parsed, row.roots, aids);
    // Comparing the full text covers the reasons as well as the results, so the failing rows must
    // fail in the same words with and without aids.
    EXPECT_EQ(aided.Detail().Format(), alone.Detail().Format());
    EXPECT_EQ(aided.validityTime, alone.validityTime);
  }
  // A made-up failure for a seal whose real check passes. Its reason can reach the report only if
  // the outcome handed in is used without checking again.
  const CheckOutcome remembered{CheckState::kFail, CheckCause::kDoesNotHold, "remembered"};
  VerifyAids aids;
  aids.makerCheck = &remembered;
  const VerifyReport report = VerifySignedValue(Digest(), *ParseSignature(Signed(SesLayout::kV4).der), {}, aids);
  EXPECT_EQ(report.checks[R::kSealSignature].reason, "remembered");
}

// ---- Times ----

TEST(SesTimes, TextFormsOfTheSignTime) {
  // The reference moment, 08:54:12 UTC, which most rows spell in different ways. 16:54:12 at
  // +08:00 is the same moment, fractions of a second are dropped, and the form without seconds
  // means 08:54:00, hence t - 12. Two-digit years from 50 on belong to the 1900s and those up to
  // 49 to the 2000s.
  const std::int64_t t = EpochFromCivil(2022, 3, 24, 8, 54, 12);
  const struct {
    const char* text;
    std::optional<std::int64_t> epoch;
  } rows[] = {
      {"20220324085412Z", t},
      {"20220324085412", t},
      {"20220324085412.377Z", t},
      {"220324085412Z", t},
      {"2203240854Z", t - 12},
      {"2022-03-24 08:54:12", t},
      {"2022-03-24T08:54:12.377Z", t},
      {"2022-03-24T16:54:12+08:00", t},
      {"20220324165412+0800", t},
      {"500101000000Z", EpochFromCivil(1950, 1, 1, 0, 0, 0)},
      {"491231235959Z", EpochFromCivil(2049, 12, 31, 23, 59, 59)},
      {"20240229000000Z", EpochFromCivil(2024, 2, 29, 0, 0, 0)},
      {"20230229000000Z", std::nullopt},  // no 29 February in 2023
      {"20221324085412Z", std::nullopt},  // month 13
      {"2022-03-24", std::nullopt},       // no time
      {"20220324085412Q", std::nullopt},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
  };
  // An empty optional on the right means the text must be refused, so the same comparison serves
  // good and bad rows.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseTimeText(row.text), row.epoch);
  }
  EXPECT_EQ(FormatGeneralizedTime(t), "20220324085412Z");
  EXPECT_EQ(FormatUtcTime(t), std::optional<std::string>("220324085412Z"));
  // UTCTime has two digits for the year, and 50 would be read back as 1950. The formatter returns
  // nothing instead of a wrong date.
  EXPECT_FALSE(FormatUtcTime(EpochFromCivil(2050, 1, 1, 0, 0, 0)));
  // Past 2038 on every width.
  EXPECT_EQ(FormatGeneralizedTime(EpochFromCivil(2100, 6, 1, 12, 0, 0)), "21000601120000Z");
}

}  // namespace
