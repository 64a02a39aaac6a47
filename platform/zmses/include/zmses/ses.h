// The seal (SESeal) and signed value (SES_Signature) reader and writer, and
// the maker and signer checks, for both layouts: "v1", the old one (a seal of
// two elements, a signature of two) and "v4", the new one (a seal of four, a
// signature of four or five).
//
// The reader decides the layout by shape, never by version numbers, and keeps
// the bytes of every signed part exactly as found, so that signatures are
// checked over what the producer signed. It survives what real producers
// write: either date type in either layout, certificate lists with or without
// their type, a time as text or GeneralizedTime, the data hash as BIT STRING or
// OCTET STRING, optional fields tagged [0] or not, text in an unexpected string
// type, raw 64-byte r||s signature values.
//
// The writer turns the plain structs back into strict DER; SignSeal and
// SignSignature also compute the signatures. A signed value always embeds its
// seal's bytes as they are (`seal.der`), so the maker's signature stays valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zmses/crypto.h"
#include "zmses/verify_detail.h"

namespace zmses {

enum class SesLayout { kV1, kV4 };
const char* LayoutName(SesLayout layout);  // "v1" / "v4"

// A field whose ASN.1 type varies between producers: the universal tag number
// and the content (a BIT STRING's without its unused-bits octet; a SEQUENCE's
// whole encoding).
struct SesValue {
  int type = 0;
  Bytes bytes;
  std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
};

// A date of the seal: its text as stored, whether it is a GeneralizedTime
// (else a UTCTime), and the moment it names when it can be read.
struct SesTime {
  std::string text;
  bool generalized = true;
  std::optional<std::int64_t> epoch;
};

struct SesExtension {
  std::string oid;
  int critical = -1;  // -1: absent (FALSE by default)
  Bytes value;
};

struct SesPicture {
  std::string type;  // as stored: "PNG", "png", "JPG", "BMP", "GIF", "ofd", ...
  Bytes data;
  long width = 0;  // millimetres
  long height = 0;
};

struct SesCertDigest {
  std::string type;  // the digest algorithm's name, as the producer wrote it
  Bytes value;
};

struct SesSeal {
  SesLayout layout = SesLayout::kV4;
  // SES_Header
  std::string headerId = "ES";
  long version = 4;
  std::string vendorId;
  std::string esId;
  // SES_ESPropertyInfo
  long type = 1;  // 1 organisation, 2 personal
  std::string name;
  std::optional<long> certListType;  // absent in the old layout; 1 certificates, 2 digests
  std::vector<Bytes> certs;          // DER certificates of the signers
  std::vector<SesCertDigest> certDigests;
  SesTime createDate;
  SesTime validStart;
  SesTime validEnd;
  SesPicture picture;
  std::vector<SesExtension> extensions;
  // The maker's part.
  Bytes makerCert;
  std::string makerAlgorithm;
  Bytes makerSignature;

  // Set by the reader (as found) and by the writer (as written).
  Bytes der;          // the whole seal
  Bytes sealInfoDer;  // SES_SealInfo
  Bytes makerSigned;  // what the maker's signature covers
  // Set by the reader only for a seal not in DER (BER, e.g. indefinite
  // lengths): the same re-encoded as DER. The checks try these when the
  // bytes as found fail, and say so.
  Bytes derReencoded;
  Bytes makerSignedReencoded;
};

struct SesSignature {
  SesLayout layout = SesLayout::kV4;
  long version = 4;
  SesSeal seal;
  SesValue timeInfo;                     // v1: usually a BIT STRING of text; v4: GeneralizedTime
  std::optional<std::int64_t> signTime;  // read from timeInfo when it can be
  SesValue dataHash;                     // BIT STRING (OCTET STRING seen)
  std::string propertyInfo;
  Bytes signerCert;
  std::string algorithm;
  Bytes signature;
  std::optional<Bytes> timeStamp;  // v4 only
  std::vector<SesExtension> extensions;

  // Set by the reader (as found) and by the writer (as written).
  Bytes der;     // the whole signed value
  Bytes tbsDer;  // TBS_Sign, what the signer's signature covers
  // Set by the reader only for a TBS_Sign not in DER: its DER re-encoding.
  Bytes tbsReencoded;
};

// ---- Reading ----

// The seal or the signed value in the first DER element of the bytes (bytes
// after it are ignored). Nothing, with a reason in `why`, when they are
// neither layout.
std::optional<SesSeal> ParseSeal(const unsigned char* data, std::size_t size, std::string* why = nullptr);
std::optional<SesSignature> ParseSignature(const unsigned char* data, std::size_t size, std::string* why = nullptr);
inline std::optional<SesSeal> ParseSeal(const Bytes& der, std::string* why = nullptr) {
  return ParseSeal(der.data(), der.size(), why);
}
inline std::optional<SesSignature> ParseSignature(const Bytes& der, std::string* why = nullptr) {
  return ParseSignature(der.data(), der.size(), why);
}

// ---- Writing ----

// Strict DER from the fields, with the signatures as they are in the struct;
// sets der, sealInfoDer and makerSigned (resp. der and tbsDer). False with a
// reason when a field cannot be written in its layout (a v1 date outside
// 1950..2049, an unknown OID text).
bool EncodeSeal(SesSeal& seal, std::string* why = nullptr);
bool EncodeSignature(SesSignature& signature, std::string* why = nullptr);
// The same, computing the maker's (resp. signer's) signature with the key;
// the algorithm fields are set to SM2 with SM3.
bool SignSeal(SesSeal& seal, EVP_PKEY* makerKey, std::string* why = nullptr);
bool SignSignature(SesSignature& signature, EVP_PKEY* signerKey, std::string* why = nullptr);

// ---- Times ----

std::int64_t EpochFromCivil(long long year, int month, int day, int hour, int minute, int second);
// "yyyyMMddHHmmss", "yyMMddHHmmss" (UTCTime, 1950..2049), "yyyy-MM-dd HH:mm:ss"
// or with 'T'; optional seconds fraction; 'Z', an offset (+hhmm, +hh:mm) or
// nothing (taken as UTC).
std::optional<std::int64_t> ParseTimeText(const std::string& text);
std::string FormatGeneralizedTime(std::int64_t epoch);         // "20240101120000Z"
// The date form people read: "2024-01-01T12:00:00Z" (ISO 8601, UTC; years
// outside 0000..9999 in ISO's expanded form, "+10000-01-01T00:00:00Z").
std::string FormatIsoTime(std::int64_t epoch);

// A seal's type as people read it: 1 "organisation", 2 "personal", any
// other number as its digits.
std::string SealTypeName(long type);
std::optional<std::string> FormatUtcTime(std::int64_t epoch);  // "240101120000Z", 1950..2049 only
// The date as the layout writes it: v1 UTCTime, v4 GeneralizedTime.
std::optional<SesTime> MakeSesTime(std::int64_t epoch, SesLayout layout);

// ---- Checks ----
//
// Each check answers a neutral outcome: its state, why it did not pass (as a
// cause a component can map onto its own codes, and as words), and how it
// passed when that is worth saying.

enum class CheckState { kNotChecked, kOk, kFail, kUnsupported };

enum class CheckCause {
  kNone,                // passed, or not run
  kDoesNotHold,         // what the check looks at does not hold (a digest, a signature, a list, a date)
  kForeignAlgorithm,    // the data names an algorithm other than SM2 with SM3 (state unsupported)
  kCertificateDamaged,  // a certificate, or its dates, cannot be decoded
  kCertificateNotSm2,   // a certificate carries no SM2 key
  kSignTimeUnreadable,  // the sign time of the signed value cannot be read
  kInternal,            // the check could not be run (no memory)
};

struct CheckOutcome {
  CheckState state = CheckState::kNotChecked;
  CheckCause cause = CheckCause::kNone;
  std::string reason;  // why it did not pass, or how it passed when that is worth saying

  // Failed or unsupported: the check did not pass.
  bool Stopped() const { return state == CheckState::kFail || state == CheckState::kUnsupported; }
};

// True for the algorithm identifiers taken as SM2 with SM3.
bool IsSm2WithSm3(const std::string& oid);

// The maker's signature on the seal; `makerCert` is seal.makerCert decoded,
// or null to decode it here.
CheckOutcome CheckMaker(const SesSeal& seal, X509* makerCert = nullptr);
// The signer's signature over TBS_Sign; `signerCert` as for CheckMaker.
CheckOutcome CheckSigner(const SesSignature& signature, X509* signerCert = nullptr);

// Every check of a signed value against the digest of the document, in the
// order they run. The chain check runs only with roots; without them it stays
// not-checked and does not fail the verification. A time-stamp that verifies
// sets the time the seal's and the certificate's validity are judged at.
struct VerifyReport {
  enum Check { kDataHash, kSignature, kSignerInSeal, kSealSignature, kSealValidity, kCertValidity, kChain, kTimeStamp };
  static constexpr int kChecks = 8;
  // What was verified: a SES value (the seal's checks apply), a SignedData
  // (no seal), or a bare SM2 signature (no seal, and no data hash: it
  // covers the data itself).
  enum class Kind { kSes, kSignedData, kBareSm2 };
  // Where the time validity was judged at came from.
  enum class TimeSource { kNone, kSignTime, kTimeStamp, kNow };

  CheckOutcome checks[kChecks];
  SesLayout layout = SesLayout::kV4;
  Kind kind = Kind::kSes;
  bool timeStampPresent = false;
  std::optional<std::int64_t> validityTime;
  TimeSource timeSource = TimeSource::kNone;

  // The first check that did not pass, in the order above; -1 when none.
  int FirstStopped() const;
  // The verify detail a component answers for this report: the checks a
  // host reports (the seal's signature and validity as "seal", the signer
  // certificate's validity and chain as "certificate", "timeStamp"
  // not-present without a token; the seal's checks not-present for a value
  // without a seal), then "layout" (SES) or "format" and "chain" as the
  // component's own entries.
  VerifyDetail Detail() const;
};
VerifyReport VerifySignedValue(const Bytes& digest, const SesSignature& signature,
                               const std::vector<Bytes>& trustedRoots);

// What a verifier that keeps what it has seen brings to a verification: the
// parts it worked out before for the same bytes. Whatever is left null is
// worked out from the signed value, as above; the report is the same.
struct VerifyAids {
  // CheckMaker of this very seal (the same seal bytes).
  const CheckOutcome* makerCheck = nullptr;
  // signature.signerCert and signature.seal.makerCert decoded, with the SM2
  // user ID set (SetSm2Id).
  X509* signerCert = nullptr;
  X509* makerCert = nullptr;
  // trustedRoots in a certificate store.
  X509_STORE* roots = nullptr;
};
VerifyReport VerifySignedValue(const Bytes& digest, const SesSignature& signature,
                               const std::vector<Bytes>& trustedRoots, const VerifyAids& aids);

}  // namespace zmses
