// The checks of a SignedData and of a bare SM2 signature, in the terms of a
// SES verification (VerifyReport).
#include <openssl/evp.h>

#include <algorithm>

#include "ses_internal.h"
#include "signed_data_internal.h"
#include "zmses/der.h"
#include "zmses/signed_data.h"

namespace zmses {

namespace {

using namespace ses;

// `how` is an optional note that travels with a passed check, such as the remark that the content
// carried the digest as Base64.
CheckOutcome Ok(std::string how = std::string()) {
  return CheckOutcome{CheckState::kOk, CheckCause::kNone, std::move(how)};
}
// The state follows from the cause: kForeignAlgorithm becomes kUnsupported and every other cause
// becomes kFail, so callers pick only the cause.
CheckOutcome Failed(CheckCause cause, std::string reason) {
  return CheckOutcome{cause == CheckCause::kForeignAlgorithm ? CheckState::kUnsupported : CheckState::kFail, cause,
                      std::move(reason)};
}

// Three ways of naming the algorithm are accepted alike. None of them settles the digest, so
// CheckSignerSignature tests for SM3 separately.
bool IsSm2Algorithm(const std::string& oid) { return oid == kOidSm2 || oid == kOidSm2Curve || IsSm2WithSm3(oid); }

// The same SET with its elements in DER order (sorted by their encodings):
// what a signer that sorted them signed, when the bytes as found were not
// sorted. The header stays as it is, since the length does not change.
Bytes SortedSet(const Bytes& set) {
  // The input must be exactly one element. Trailing bytes or an undecodable child give an empty
  // result, which the caller takes as having no sorted form to try.
  DerReader all(std::string_view(reinterpret_cast<const char*>(set.data()), set.size()));
  DerElement outer;
  if (!all.ReadElement(&outer) || !all.Empty()) return {};
  std::vector<Bytes> elements;
  DerReader content = outer.content;
  while (!content.Empty()) {
    DerElement element;
    if (!content.ReadElement(&element)) return {};
    elements.emplace_back(element.whole.Data(), element.whole.Data() + element.whole.Remaining());
  }
  // Plain lexicographic order is enough here: a complete element is never a proper prefix of
  // another, because equal headers announce equal lengths.
  std::sort(elements.begin(), elements.end());
  Bytes sorted(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(outer.headerLength));
  for (const Bytes& element : elements) sorted.insert(sorted.end(), element.begin(), element.end());
  return sorted;
}

// An unknown digest OID or a key that cannot be set up gives false, just like a wrong signature.
// Callers that want to tell these apart must test the algorithm first.
bool VerifyWithKey(EVP_PKEY* key, const std::string& digestAlgorithm, const Bytes& message, const Bytes& signature) {
  MdCtxPtr mctx(EVP_MD_CTX_new());
  ObjectPtr object(OBJ_txt2obj(digestAlgorithm.c_str(), 1));
  const EVP_MD* md = object ? EVP_get_digestbyobj(object.get()) : nullptr;
  if (!mctx || md == nullptr || EVP_DigestVerifyInit(mctx.get(), nullptr, md, nullptr, key) != 1) return false;
  // EVP_DigestVerify can also return a negative value on error, so only exactly 1 counts as
  // verified.
  return EVP_DigestVerify(mctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::string Base64(const Bytes& bytes) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
  // appends. A 32-byte digest needs 4 * 11 + 1 = 45 here, and the resize below trims it to 44.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), bytes.data(), static_cast<int>(bytes.size()));
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return text;
}

// How the content carries the digest: as it is, or as its Base64 text.
std::optional<std::string> ContentCarries(const Bytes& content, const Bytes& digest) {
  // An empty string means a match with nothing to remark; only nullopt means no match. Callers
  // must therefore test the optional, not the text.
  if (content == digest) return std::string();
  std::string text(content.begin(), content.end());
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\r' || c == '\n'; }),
             text.end());
  // Without the empty test, content made only of spaces and line breaks would match an empty
  // digest, whose Base64 text is empty too.
  if (!digest.empty() && text == Base64(digest)) return std::string("the content carries the digest as Base64");
  return std::nullopt;
}

// Expects at least one signer, and looks at the first only. With authenticated attributes the
// signed messageDigest decides; without them the content itself is compared.
CheckOutcome CheckDataHash(const Bytes& digest, const SignedData& value) {
  if (digest.empty()) return Failed(CheckCause::kDoesNotHold, "no digest to check against");
  const SignerInfo& signer = value.signers.front();
  if (signer.hasAuthenticated) {
    const Bytes* attribute = signer.AuthenticatedValue(kOidMessageDigest);
    const std::optional<Bytes> signedDigest = attribute ? OctetsOfValue(*attribute) : std::nullopt;
    if (!signedDigest) return Failed(CheckCause::kDoesNotHold, "the authenticated attributes name no messageDigest");
    if (*signedDigest == digest) return Ok();
    // The digest as content, and the content's own digest signed.
    if (value.content && ContentCarries(*value.content, digest) && *signedDigest == Sm3(*value.content)) return Ok();
    return Failed(CheckCause::kDoesNotHold, "the digest differs from the signed messageDigest");
  }
  // Nothing is compared in this case. VerifySignedData hands the digest to the signature check as
  // the message, so a wrong digest shows up under kSignature instead.
  if (!value.content) return Ok("detached content: the signature is checked over the digest");
  if (const std::optional<std::string> how = ContentCarries(*value.content, digest)) return Ok(*how);
  return Failed(CheckCause::kDoesNotHold, "the digest differs from the signed content");
}

// The validity time: a time-stamp's, else the signer's claim, else now.
void SetValidityTime(VerifyReport& report, const std::optional<std::int64_t>& stamped,
                     const std::optional<std::int64_t>& claimed, std::int64_t now) {
  if (stamped) {
    report.validityTime = stamped;
    report.timeSource = VerifyReport::TimeSource::kTimeStamp;
  } else if (claimed) {
    report.validityTime = claimed;
    report.timeSource = VerifyReport::TimeSource::kSignTime;
  } else {
    // This fallback guarantees that validityTime is set, which CheckCertificate relies on when it
    // dereferences it.
    report.validityTime = now;
    report.timeSource = VerifyReport::TimeSource::kNow;
  }
}

// `decoded` and `rootsStore` as VerifyAids' signerCert and roots.
void CheckCertificate(VerifyReport& report, const Bytes* cert, X509* decoded, const std::vector<Bytes>& roots,
                      X509_STORE* rootsStore) {
  if (cert == nullptr) return;  // the signature check says why
  // SetValidityTime must have run before this. Validity and chain are both judged at that moment,
  // so a certificate that expired after the signing time can still pass.
  const std::int64_t when = *report.validityTime;
  report.checks[VerifyReport::kCertValidity] = ValidAt(*cert, decoded, when, "the signer certificate", "signed");
  std::string reason;
  // Without roots the kChain entry keeps its initial value, even if a rootsStore was passed.
  if (roots.empty()) return;
  const bool chains = rootsStore != nullptr ? CertificateChains(rootsStore, *cert, decoded, when, &reason)
                                            : CertificateChains(roots, *cert, when, &reason);
  report.checks[VerifyReport::kChain] =
      chains ? Ok() : Failed(CheckCause::kDoesNotHold, "signer certificate: " + reason);
}

}  // namespace

namespace signed_data {

CheckOutcome CheckSignerSignature(const SignerInfo& signer, const Bytes& certDer, const Bytes* content,
                                  const Bytes& message, X509* decoded) {
  // `parsed` owns the certificate only when it is decoded here; a passed-in one stays the
  // caller's. The key below is borrowed from the certificate and must not be freed.
  X509Ptr parsed = decoded != nullptr ? nullptr : ParseCertificate(certDer);
  X509* cert = decoded != nullptr ? decoded : parsed.get();
  if (cert == nullptr) return Failed(CheckCause::kCertificateDamaged, "the signer's certificate does not decode");
  EVP_PKEY* key = X509_get0_pubkey(cert);
  if (key == nullptr) return Failed(CheckCause::kCertificateDamaged, "the signer's certificate has no key");
  Bytes signedBytes = message;
  if (signer.hasAuthenticated) {
    // VerifySignedData passes null content, since CheckDataHash has already dealt with the
    // messageDigest there.
    if (content != nullptr) {
      const Bytes* attribute = signer.AuthenticatedValue(kOidMessageDigest);
      const std::optional<Bytes> signedDigest = attribute ? OctetsOfValue(*attribute) : std::nullopt;
      const std::optional<Bytes> digest = DigestByOid(signer.digestAlgorithm, *content);
      // Tested before the comparison, so that an unknown algorithm is reported as unsupported and
      // not as a mismatch.
      if (!digest) {
        return Failed(CheckCause::kForeignAlgorithm,
                      "the digest algorithm " + signer.digestAlgorithm + " is not known");
      }
      if (!signedDigest || *signedDigest != *digest) {
        return Failed(CheckCause::kDoesNotHold, "the signed messageDigest is not the content's digest");
      }
    }
    // From here the signature covers the attributes alone; the content is tied to it only through
    // their messageDigest.
    signedBytes = signer.authenticatedDer;
  }
  bool verified = false;
  if (IsSm2Key(key)) {
    if (signer.digestAlgorithm != kOidSm3 || !IsSm2Algorithm(signer.signatureAlgorithm)) {
      return Failed(CheckCause::kForeignAlgorithm, "the algorithms " + signer.digestAlgorithm + " and " +
                                                       signer.signatureAlgorithm + " are not SM3 and SM2");
    }
    verified = Sm2Verify(key, signedBytes, signer.signature);
    // A second attempt, only for attributes and only when sorting changed something: an empty
    // result could not be parsed, and an identical one has just failed.
    if (!verified && signer.hasAuthenticated) {
      const Bytes sorted = SortedSet(signedBytes);
      verified = !sorted.empty() && sorted != signedBytes && Sm2Verify(key, sorted, signer.signature);
    }
  } else {
    // Hashing empty input merely probes whether the OID is known. Otherwise VerifyWithKey would
    // return false and the signature would be reported as wrong.
    if (!DigestByOid(signer.digestAlgorithm, Bytes())) {
      return Failed(CheckCause::kForeignAlgorithm, "the digest algorithm " + signer.digestAlgorithm + " is not known");
    }
    verified = VerifyWithKey(key, signer.digestAlgorithm, signedBytes, signer.signature);
  }
  return verified ? Ok() : Failed(CheckCause::kDoesNotHold, "the signer's signature does not verify");
}

}  // namespace signed_data

VerifyReport VerifySignedData(const Bytes& digest, const SignedData& value, const std::vector<Bytes>& trustedRoots,
                              std::int64_t now, const Bytes* signerCert, const VerifyAids& aids) {
  VerifyReport report;
  report.kind = VerifyReport::Kind::kSignedData;
  const SignerInfo& signer = value.signers.front();
  // A certificate given by the caller takes precedence over the embedded one. aids.signerCert,
  // when set, must be the decoded form of whichever is chosen, because the signature check uses it
  // in place of the DER bytes.
  const Bytes* cert = signerCert != nullptr ? signerCert : value.SignerCertificate();
  report.checks[VerifyReport::kDataHash] = CheckDataHash(digest, value);
  if (cert == nullptr) {
    report.checks[VerifyReport::kSignature] =
        Failed(CheckCause::kCertificateDamaged, "the SignedData carries no certificate of its signer");
  } else {
    // This message matters only for a signer without authenticated attributes; otherwise the
    // signature check replaces it.
    const Bytes& message = value.content ? *value.content : digest;
    report.checks[VerifyReport::kSignature] =
        signed_data::CheckSignerSignature(signer, *cert, nullptr, message, aids.signerCert);
  }
  std::optional<std::int64_t> stamped;
  // Presence is recorded before the token is checked, so a failing time-stamp is still reported as
  // present. The token is checked against the signature value, not the document digest.
  if (const Bytes* token = signer.UnauthenticatedValue(kOidTimeStampToken)) {
    report.timeStampPresent = true;
    const TimeStampCheck stamp = CheckTimeStampToken(*token, signer.signature, trustedRoots, aids.roots);
    report.checks[VerifyReport::kTimeStamp] = stamp.outcome;
    stamped = stamp.Time();
  }
  const Bytes* signingTime = signer.AuthenticatedValue(kOidSigningTime);
  // A signingTime that does not decode counts as no claim, and the time falls back to `now` unless
  // a time-stamp supplies one.
  SetValidityTime(report, stamped, signingTime ? TimeOfValue(*signingTime) : std::nullopt, now);
  CheckCertificate(report, cert, aids.signerCert, trustedRoots, aids.roots);
  return report;
}

// There is no container here, so the data hash and time-stamp entries are left untouched.
// `signTime` is the caller's claim and is reported as kSignTime.
VerifyReport VerifyBareSm2(const Bytes& message, const Bytes& signature, const Bytes& signerCert,
                           const std::vector<Bytes>& trustedRoots, std::optional<std::int64_t> signTime,
                           std::int64_t now) {
  VerifyReport report;
  report.kind = VerifyReport::Kind::kBareSm2;
  X509Ptr cert = ParseCertificate(signerCert);
  if (!cert) {
    report.checks[VerifyReport::kSignature] =
        Failed(CheckCause::kCertificateDamaged, "the signer certificate does not decode");
    return report;
  }
  // A key of another kind fails the signature entry only; the validity time and certificate checks
  // below still run.
  if (!HasSm2Key(cert.get())) {
    report.checks[VerifyReport::kSignature] =
        Failed(CheckCause::kCertificateNotSm2, "the signer certificate is not SM2");
  } else {
    report.checks[VerifyReport::kSignature] = Sm2Verify(X509_get0_pubkey(cert.get()), message, signature)
                                                  ? Ok()
                                                  : Failed(CheckCause::kDoesNotHold, "the signature does not verify");
  }
  SetValidityTime(report, std::nullopt, signTime, now);
  CheckCertificate(report, &signerCert, nullptr, trustedRoots, nullptr);
  return report;
}

}  // namespace zmses
