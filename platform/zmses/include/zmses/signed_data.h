// SignedData (the GM and PKCS#7 forms of one structure) and the time-stamp
// token built on it (a SignedData whose content is a TSTInfo), with the
// RFC 3161 request and response a TSA is asked through.
//
// The reader takes DER and BER (indefinite lengths, strings in pieces),
// bare or inside a ContentInfo, with either family of content-type OIDs
// anywhere (the GM ones 1.2.156.10197.6.1.4.2.x and the PKCS#7 ones
// 1.2.840.113549.1.7.x, mixed as real producers mix them). It keeps the
// signed attributes exactly as found, since the signer's signature covers
// them. The writer gives DER through OpenSSL's ASN.1 templates.
//
// The checks are built here, on EVP: OpenSSL 3.0's PKCS7, CMS and TS
// modules refuse SM2 keys. SM2 signatures use the user ID kSm2UserId.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zmses/crypto.h"
#include "zmses/ses.h"

namespace zmses {

inline constexpr char kOidGmData[] = "1.2.156.10197.6.1.4.2.1";
inline constexpr char kOidGmSignedData[] = "1.2.156.10197.6.1.4.2.2";  // kOidSignedData
inline constexpr char kOidPkcs7Data[] = "1.2.840.113549.1.7.1";
inline constexpr char kOidPkcs7SignedData[] = "1.2.840.113549.1.7.2";
inline constexpr char kOidTstInfo[] = "1.2.840.113549.1.9.16.1.4";
inline constexpr char kOidSm2[] = "1.2.156.10197.1.301.1";
inline constexpr char kOidSm2Curve[] = "1.2.156.10197.1.301";
inline constexpr char kOidSha256[] = "2.16.840.1.101.3.4.2.1";
// PKCS#9 and S/MIME attributes.
inline constexpr char kOidContentType[] = "1.2.840.113549.1.9.3";
inline constexpr char kOidMessageDigest[] = "1.2.840.113549.1.9.4";
inline constexpr char kOidSigningTime[] = "1.2.840.113549.1.9.5";
inline constexpr char kOidTimeStampToken[] = "1.2.840.113549.1.9.16.2.14";
inline constexpr char kOidSigningCertificateV2[] = "1.2.840.113549.1.9.16.2.47";

// True for either family's data (resp. signedData) type.
bool IsDataOid(const std::string& oid);
bool IsSignedDataOid(const std::string& oid);

struct Attribute {
  std::string oid;
  std::vector<Bytes> values;  // the DER of each value
};

struct SignerInfo {
  long version = 1;
  Bytes issuer;        // the DER of the issuer's Name
  Bytes serial;        // the DER of the serial number INTEGER
  Bytes subjectKeyId;  // instead of issuer and serial ([0], CMS)
  std::string digestAlgorithm;
  std::vector<Attribute> authenticated;
  bool hasAuthenticated = false;
  // What the signature covers when there are authenticated attributes: their
  // SET as found (the [0] tag made 0x31).
  Bytes authenticatedDer;
  std::string signatureAlgorithm;
  Bytes signature;  // encryptedDigest: a DER SM2 signature, or r||s
  std::vector<Attribute> unauthenticated;

  // The first value of an attribute, or null.
  const Bytes* AuthenticatedValue(const std::string& oid) const;
  const Bytes* UnauthenticatedValue(const std::string& oid) const;
};

struct SignedData {
  // The ContentInfo's type, empty for a bare SignedData.
  std::string outerType;
  long version = 1;
  std::vector<std::string> digestAlgorithms;
  std::string contentType;
  // The content: an OCTET STRING's bytes, else the whole element as found;
  // absent when the content is detached.
  std::optional<Bytes> content;
  bool contentIsOctetString = true;
  std::vector<Bytes> certificates;  // DER, as found
  std::vector<Bytes> crls;
  std::vector<SignerInfo> signers;

  // Set by the reader: the value as found (the first element of the bytes),
  // and whether it was BER that the reader rewrote as DER.
  Bytes der;
  bool ber = false;

  // The certificate the first signer names (by issuer and serial, or by
  // key identifier); null when there is none.
  const Bytes* SignerCertificate() const;
};

// ---- Reading and writing ----

std::optional<SignedData> ParseSignedData(const unsigned char* data, std::size_t size, std::string* why = nullptr);
inline std::optional<SignedData> ParseSignedData(const Bytes& bytes, std::string* why = nullptr) {
  return ParseSignedData(bytes.data(), bytes.size(), why);
}
// Strict DER from the fields (sets der); each signer's authenticated
// attributes are written in DER order and authenticatedDer set to what its
// signature must cover. False with a reason when a field cannot be written.
bool EncodeSignedData(SignedData& value, std::string* why = nullptr);

// The signer's part for `cert`: issuer and serial from the certificate,
// SM3, SM2. Empty issuer when the certificate does not decode. `decoded`
// is certDer decoded, or null to decode it here.
SignerInfo SignerFor(const Bytes& certDer, X509* decoded = nullptr);
// Signs the first signer with `key` (SM2 with SM3 over its authenticated
// attributes when it has them, else over the content) and encodes the
// value. With `detachedMessage`, a value without content is signed over it.
bool SignSignedData(SignedData& value, EVP_PKEY* key, const Bytes* detachedMessage = nullptr,
                    std::string* why = nullptr);

// Attribute values of the types the checks read, written and read back:
// an OCTET STRING (messageDigest), an OID (contentType), a time
// (signingTime: UTCTime through 2049, GeneralizedTime after).
Bytes DerOctetString(const Bytes& bytes);
std::optional<Bytes> OctetsOfValue(const Bytes& der);
std::optional<std::int64_t> TimeOfValue(const Bytes& der);
Bytes DerOid(const std::string& dotted);
Bytes DerUtcOrGeneralizedTime(std::int64_t epoch);

// ---- Time-stamps ----

struct TstInfo {
  long version = 1;
  std::string policy = "2.999.1.1";  // an example-arc policy unless told: the test and demo TSAs'
  std::string hashAlgorithm = kOidSm3;
  Bytes hashedMessage;
  Bytes serial;  // big-endian magnitude
  std::int64_t genTime = 0;
  std::string genTimeText;  // as found
  std::optional<long> accuracySeconds;
  std::optional<long> accuracyMillis;
  std::optional<long> accuracyMicros;
  bool ordering = false;
  std::optional<Bytes> nonce;  // big-endian magnitude
  Bytes der;                   // set by the reader and the writer
};
std::optional<TstInfo> ParseTstInfo(const Bytes& der, std::string* why = nullptr);
// The TSTInfo of a token, unchecked.
std::optional<TstInfo> TstInfoOfToken(const Bytes& token, std::string* why = nullptr);
bool EncodeTstInfo(TstInfo& info, std::string* why = nullptr);

// A token for `info` (imprint, serial, time and nonce set by the caller),
// signed by the TSA's key and certificate: a GM SignedData of the TSTInfo
// with contentType, signingTime, messageDigest and signingCertificateV2
// attributes.
std::optional<Bytes> MakeTimeStampToken(TstInfo info, EVP_PKEY* tsaKey, const Bytes& tsaCert,
                                        std::string* why = nullptr);

// The digest of `data` with a hash algorithm a time-stamp names (SM3,
// SHA-256, ...); nothing for an algorithm OpenSSL does not know.
std::optional<Bytes> DigestByOid(const std::string& oid, const Bytes& data);

// What a token says and whether it holds for `stamped`: the token reads,
// its imprint is the digest of `stamped`, the TSA's signature verifies, its
// certificate is meant for time-stamping and valid at the token's time, and
// (with roots) chains to one of them at that time.
struct TimeStampCheck {
  CheckOutcome outcome;         // not-checked when there is no token
  std::optional<TstInfo> info;  // when the token reads
  Bytes tsaCert;                // when the token names one
  // The time to judge validity at: genTime, when the check passed.
  std::optional<std::int64_t> Time() const {
    return outcome.state == CheckState::kOk && info ? std::optional<std::int64_t>(info->genTime) : std::nullopt;
  }
};
// `rootsStore`, when given, is `roots` in a certificate store.
TimeStampCheck CheckTimeStampToken(const Bytes& token, const Bytes& stamped, const std::vector<Bytes>& roots,
                                   X509_STORE* rootsStore = nullptr);

// RFC 3161 over HTTP: the request a client posts (application/timestamp-query)
// and the response a TSA answers (application/timestamp-reply).
struct TimeStampRequest {
  std::string hashAlgorithm = kOidSm3;
  Bytes hashedMessage;
  std::string policy;          // empty: none asked for
  std::optional<Bytes> nonce;  // big-endian magnitude
  bool certReq = true;
};
Bytes EncodeTimeStampRequest(const TimeStampRequest& request);
std::optional<TimeStampRequest> ParseTimeStampRequest(const Bytes& der, std::string* why = nullptr);

struct TimeStampResponse {
  long status = 0;  // 0 granted, 1 with modifications, 2 rejection, ...
  std::string statusText;
  std::optional<Bytes> token;
};
Bytes EncodeTimeStampResponse(const TimeStampResponse& response);
std::optional<TimeStampResponse> ParseTimeStampResponse(const Bytes& der, std::string* why = nullptr);

// The token of a response to `request`: granted, with a token whose imprint
// and nonce are the request's. Nothing, with a reason, otherwise.
std::optional<Bytes> TokenOfResponse(const Bytes& responseDer, const TimeStampRequest& request,
                                     std::string* why = nullptr);

// ---- Verification ----

// Every check of a SignedData (or of a bare SM2 value, given the signer's
// certificate) against the digest of the document, in the terms of a SES
// verification: data hash, signature, certificate validity and chain, the
// time-stamp; the seal's checks do not apply. The validity time is the
// time-stamp's when one verifies, else the signing-time attribute's, else
// `now`. Of the aids (ses.h) signerCert (the certificate checked, decoded)
// and roots apply.
VerifyReport VerifySignedData(const Bytes& digest, const SignedData& value, const std::vector<Bytes>& trustedRoots,
                              std::int64_t now, const Bytes* signerCert = nullptr,
                              const VerifyAids& aids = VerifyAids());
// A bare SM2 signature (DER or r||s) over `message` itself, with `signerCert`.
VerifyReport VerifyBareSm2(const Bytes& message, const Bytes& signature, const Bytes& signerCert,
                           const std::vector<Bytes>& trustedRoots, std::optional<std::int64_t> signTime,
                           std::int64_t now);

}  // namespace zmses
