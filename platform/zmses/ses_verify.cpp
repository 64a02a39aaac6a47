// The maker and signer checks and the verification of a signed value.
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <climits>
#include <ctime>

#include "ses_internal.h"
#include "zmses/signed_data.h"

namespace zmses {

namespace {

using ses::StorePtr;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, OpenSslFree<X509_STORE_CTX_free>>;
using MdPtr = std::unique_ptr<EVP_MD, OpenSslFree<EVP_MD_free>>;

// A pass may carry a remark, such as the one about re-encoded data; Detail then shows it in place
// of its standard text.
CheckOutcome Ok(std::string how = std::string()) {
  return CheckOutcome{CheckState::kOk, CheckCause::kNone, std::move(how)};
}
// The cause decides the state: a foreign algorithm means that the check could not be made and
// becomes kUnsupported, while every other cause is a failure.
CheckOutcome Failed(CheckCause cause, std::string reason) {
  return CheckOutcome{cause == CheckCause::kForeignAlgorithm ? CheckState::kUnsupported : CheckState::kFail, cause,
                      std::move(reason)};
}

// The common part of both signature checks.
// `reencoded` (possibly empty) is the DER re-encoding of `signed_` when that
// is not DER: tried when the bytes as found fail, and reported.
// `decoded` is the certificate of `certDer` decoded, or null to decode it here.
CheckOutcome CheckSm2Signature(const std::string& algorithm, const Bytes& certDer, X509* decoded, const Bytes& signed_,
                               const Bytes& reencoded, const Bytes& value, const char* whose) {
  const std::string prefix(whose);
  // The algorithm is tested before the certificate, so a value signed with something else is
  // reported as unsupported and not as having a wrong or damaged certificate.
  if (!IsSm2WithSm3(algorithm)) {
    return Failed(CheckCause::kForeignAlgorithm, prefix + " algorithm " + algorithm + " is not SM2 with SM3");
  }
  // A certificate passed in is borrowed and stays with the caller; one decoded here belongs to
  // parsed, which must live as long as key, since X509_get0_pubkey hands out a borrowed pointer.
  X509Ptr parsed = decoded != nullptr ? nullptr : ParseCertificate(certDer);
  X509* cert = decoded != nullptr ? decoded : parsed.get();
  if (cert == nullptr) return Failed(CheckCause::kCertificateDamaged, prefix + " certificate does not decode");
  if (!HasSm2Key(cert)) return Failed(CheckCause::kCertificateNotSm2, prefix + " certificate is not SM2");
  EVP_PKEY* key = X509_get0_pubkey(cert);
  // The bytes as found come first. The second try serves signers that hashed the DER form while
  // the stored data is BER, and its success is noted in the outcome.
  if (Sm2Verify(key, signed_, value)) return Ok();
  if (!reencoded.empty() && Sm2Verify(key, reencoded, value)) {
    return Ok("over the DER re-encoding of BER data");
  }
  return Failed(CheckCause::kDoesNotHold, prefix + " signature does not verify");
}

// The signer counts as listed when its certificate equals an entry byte for byte, or when one of
// the digests matches the hash of its encoding. A single match is enough.
CheckOutcome CheckSignerInSeal(const SesSignature& signature) {
  const SesSeal& seal = signature.seal;
  if (std::find(seal.certs.begin(), seal.certs.end(), signature.signerCert) != seal.certs.end()) return Ok();
  for (const SesCertDigest& digest : seal.certDigests) {
    MdPtr md(EVP_MD_fetch(nullptr, digest.type.c_str(), nullptr));
    // The hash is looked up by the name in the seal. An entry whose name OpenSSL does not know is
    // passed over, so that a later entry can still match; if none does, the check fails.
    if (!md) continue;
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(signature.signerCert.data(), signature.signerCert.size(), value, &length, md.get(), nullptr) == 1 &&
        Bytes(value, value + length) == digest.value) {
      return Ok();
    }
  }
  return Failed(CheckCause::kDoesNotHold, "not among the seal's certificates");
}

// Both ends belong to the period: a time equal to validStart or validEnd passes. A missing time is
// reported with a cause of its own, apart from a time outside the period.
CheckOutcome CheckSealValidity(const SesSeal& seal, const std::optional<std::int64_t>& when) {
  if (!when) return Failed(CheckCause::kSignTimeUnreadable, "the sign time cannot be read");
  if (!seal.validStart.epoch || !seal.validEnd.epoch) {
    return Failed(CheckCause::kDoesNotHold, "the seal's validity dates cannot be read");
  }
  if (*when < *seal.validStart.epoch) return Failed(CheckCause::kDoesNotHold, "signed before the seal's start");
  if (*when > *seal.validEnd.epoch) return Failed(CheckCause::kDoesNotHold, "signed after the seal's end");
  return Ok();
}

CheckOutcome CheckCertValidity(const Bytes& certDer, X509* decoded, const std::optional<std::int64_t>& when) {
  if (!when) return Failed(CheckCause::kSignTimeUnreadable, "the sign time cannot be read");
  return ses::ValidAt(certDer, decoded, *when, "the signer certificate", "signed");
}

CheckOutcome CheckChain(const SesSignature& signature, const std::vector<Bytes>& roots, const VerifyAids& aids,
                        const std::optional<std::int64_t>& when) {
  // Without roots the chain is left open and not failed, even if aids.roots holds a store. Merged
  // then lets the certificate's validity answer alone.
  if (roots.empty()) return CheckOutcome();
  if (!when) return Failed(CheckCause::kSignTimeUnreadable, "the sign time cannot be read");
  StorePtr made;
  // A store supplied by the caller is borrowed and saves building one for each value. Otherwise
  // made owns the new one, and it has to stay in scope for both chain checks below.
  X509_STORE* store = aids.roots;
  if (store == nullptr) {
    made = ses::RootsStore(roots);
    if (!made) return Failed(CheckCause::kInternal, "no certificate store");
    store = made.get();
  }
  std::string reason;
  if (!ses::CertificateChains(store, signature.signerCert, aids.signerCert, *when, &reason)) {
    return Failed(CheckCause::kDoesNotHold, "signer certificate: " + reason);
  }
  // The maker's certificate is judged against the same roots and at the same moment as the
  // signer's, so a maker certificate that had expired by then fails here.
  if (!ses::CertificateChains(store, signature.seal.makerCert, aids.makerCert, *when, &reason)) {
    return Failed(CheckCause::kDoesNotHold, "maker certificate: " + reason);
  }
  return Ok();
}

}  // namespace

namespace ses {

// Compares against the certificate's own dates, both ends included. The two strings only shape the
// messages: with the event "signed" the reason reads "signed before the certificate's start".
CheckOutcome ValidAt(const Bytes& certDer, X509* decoded, std::int64_t when, const std::string& certName,
                     const std::string& event) {
  X509Ptr parsed = decoded != nullptr ? nullptr : ParseCertificate(certDer);
  X509* cert = decoded != nullptr ? decoded : parsed.get();
  if (cert == nullptr) return Failed(CheckCause::kCertificateDamaged, certName + " does not decode");
  std::optional<std::int64_t> notBefore = AsnTimeToEpoch(X509_get0_notBefore(cert));
  std::optional<std::int64_t> notAfter = AsnTimeToEpoch(X509_get0_notAfter(cert));
  if (!notBefore || !notAfter) return Failed(CheckCause::kCertificateDamaged, "the certificate's dates cannot be read");
  if (when < *notBefore) return Failed(CheckCause::kDoesNotHold, event + " before the certificate's start");
  if (when > *notAfter) return Failed(CheckCause::kDoesNotHold, event + " after the certificate's end");
  return Ok();
}

CheckOutcome ValidAt(const Bytes& certDer, std::int64_t when, const std::string& certName, const std::string& event) {
  return ValidAt(certDer, nullptr, when, certName, event);
}

StorePtr RootsStore(const std::vector<Bytes>& roots) {
  StorePtr store(X509_STORE_new());
  if (!store) return store;
  // A root that does not decode is skipped, so one bad entry does not disable the others. If none
  // decodes the store is empty and chains fail later; null means that no store could be made. The
  // store takes its own reference to each certificate, so the local pointer may be released.
  for (const Bytes& root : roots) {
    X509Ptr cert = ParseCertificate(root);
    if (cert) X509_STORE_add_cert(store.get(), cert.get());
  }
  return store;
}

// Sets the SM2 ID just on a certificate it decodes itself; a caller that passes a decoded one must
// have prepared it. On false, reason holds a fragment that CheckChain puts after the certificate's
// name.
bool CertificateChains(X509_STORE* roots, const Bytes& certDer, X509* decoded, std::int64_t when, std::string* reason) {
  X509Ptr parsed = decoded != nullptr ? nullptr : ParseCertificate(certDer);
  if (decoded == nullptr && (!parsed || !SetSm2Id(parsed.get()))) {
    *reason = "does not decode";
    return false;
  }
  X509* cert = decoded != nullptr ? decoded : parsed.get();
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), roots, cert, nullptr) != 1) {
    *reason = "cannot be checked";
    return false;
  }
  // The roots given are trusted as they are, so an intermediate certificate
  // may serve as one.
  X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_PARTIAL_CHAIN);
  // Times before 1970 are refused, and where time_t has 32 bits so are those past INT_MAX, because
  // the cast below could turn them into another date.
  if (when < static_cast<std::int64_t>(0) || (sizeof(time_t) < 8 && when > static_cast<std::int64_t>(INT_MAX))) {
    *reason = "the sign time is outside this system's time range";
    return false;
  }
  // Replaces the current clock in the chain check, so certificates that have expired since can
  // still pass for the moment of signing.
  X509_STORE_CTX_set_time(ctx.get(), 0, static_cast<time_t>(when));
  if (X509_verify_cert(ctx.get()) == 1) return true;
  *reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
  return false;
}

bool CertificateChains(const std::vector<Bytes>& roots, const Bytes& certDer, std::int64_t when, std::string* reason) {
  StorePtr store = RootsStore(roots);
  if (!store) {
    *reason = "no certificate store";
    return false;
  }
  return CertificateChains(store.get(), certDer, nullptr, when, reason);
}

}  // namespace ses

// Compares the dotted-number text, the form that OidText produces, and accepts either of the two
// constants.
bool IsSm2WithSm3(const std::string& oid) { return oid == kOidSm2WithSm3 || oid == kOidSignedData; }

// Checks the maker's signature over the signed part kept by the reader. With a null makerCert the
// certificate is decoded from the seal's own bytes.
CheckOutcome CheckMaker(const SesSeal& seal, X509* makerCert) {
  return CheckSm2Signature(seal.makerAlgorithm, seal.makerCert, makerCert, seal.makerSigned, seal.makerSignedReencoded,
                           seal.makerSignature, "the maker's");
}

CheckOutcome CheckSigner(const SesSignature& signature, X509* signerCert) {
  return CheckSm2Signature(signature.algorithm, signature.signerCert, signerCert, signature.tbsDer,
                           signature.tbsReencoded, signature.signature, "the signer's");
}

// Goes by the order of the check indexes, not by severity, and gives -1 when no check stopped.
int VerifyReport::FirstStopped() const {
  for (int i = 0; i < kChecks; ++i) {
    if (checks[i].Stopped()) return i;
  }
  return -1;
}

namespace {

DetailState StateOf(CheckState state) {
  switch (state) {
    case CheckState::kOk:
      return DetailState::kOk;
    case CheckState::kFail:
      return DetailState::kFail;
    case CheckState::kUnsupported:
      return DetailState::kUnsupported;
    case CheckState::kNotChecked:
      return DetailState::kNotChecked;
  }
  return DetailState::kNotChecked;
}

// A reported check made of two of ours: the first part that did not pass,
// else the first part (a second part left open, the optional chain, does
// not hold the first one's answer back).
const CheckOutcome& Merged(const CheckOutcome& first, const CheckOutcome& second) {
  // If the first part passed and the second failed, the second is reported; if the first passed
  // and the second was left open, the first is. When both stopped, the first wins.
  return first.Stopped() || !second.Stopped() ? first : second;
}

}  // namespace

VerifyDetail VerifyReport::Detail() const {
  VerifyDetail detail;
  auto set = [&](DetailCheck check, const CheckOutcome& outcome, const std::string& passed = std::string()) {
    const bool ok = outcome.state == CheckState::kOk;
    // The standard text appears just for a pass without a remark; otherwise the outcome's own
    // reason is kept.
    detail.Set(check, StateOf(outcome.state), ok && outcome.reason.empty() ? passed : outcome.reason);
  };
  if (kind == Kind::kBareSm2) {
    detail.Set(DetailCheck::kDataHash, DetailState::kNotPresent, "the signature covers the data itself");
  } else {
    set(DetailCheck::kDataHash, checks[kDataHash]);
  }
  set(DetailCheck::kSignature, checks[kSignature]);
  if (kind == Kind::kSes) {
    set(DetailCheck::kSignerInSeal, checks[kSignerInSeal]);
    set(DetailCheck::kSeal, Merged(checks[kSealSignature], checks[kSealValidity]));
  } else {
    detail.Set(DetailCheck::kSignerInSeal, DetailState::kNotPresent, "no seal");
    detail.Set(DetailCheck::kSeal, DetailState::kNotPresent, "no seal");
  }
  // These words are shown for a pass. A report from VerifySignedValue whose time source is kNone
  // has no time, so its certificate check has failed and shows its reason instead.
  const char* passed = timeSource == TimeSource::kTimeStamp ? "valid at the time-stamp's time"
                       : timeSource == TimeSource::kNow     ? "valid now, the value names no signing time"
                                                            : "valid at the sign time";
  set(DetailCheck::kCertificate, Merged(checks[kCertValidity], checks[kChain]), passed);
  if (timeStampPresent) {
    set(DetailCheck::kTimeStamp, checks[kTimeStamp]);
  } else {
    detail.Set(DetailCheck::kTimeStamp, DetailState::kNotPresent);
  }
  if (kind == Kind::kSes) {
    detail.AddExtra("layout", LayoutName(layout));
  } else {
    detail.AddExtra("format", kind == Kind::kSignedData ? "SignedData" : "SM2");
  }
  // The chain is reported a second time on its own because Merged hides it when it was left open,
  // and a reader of the detail could otherwise take the certificate line as proof of a chain.
  detail.AddExtra("chain", DetailStateName(StateOf(checks[kChain].state)), checks[kChain].reason);
  return detail;
}

VerifyReport VerifySignedValue(const Bytes& digest, const SesSignature& signature,
                               const std::vector<Bytes>& trustedRoots) {
  return VerifySignedValue(digest, signature, trustedRoots, VerifyAids());
}

// Runs its checks without stopping at the first failure, so the report shows every result. The
// order matters for the time: the time-stamp has to be judged before the three checks that use its
// time. Null aids mean that the certificates, the store and the maker's outcome are worked out
// here.
VerifyReport VerifySignedValue(const Bytes& digest, const SesSignature& signature,
                               const std::vector<Bytes>& trustedRoots, const VerifyAids& aids) {
  VerifyReport report;
  report.layout = signature.layout;
  // An empty digest fails even if the signed hash is empty as well, so two missing values do not
  // count as a match.
  report.checks[VerifyReport::kDataHash] =
      signature.dataHash.bytes == digest && !digest.empty()
          ? Ok()
          : Failed(CheckCause::kDoesNotHold, "the digest differs from the signed data hash");
  report.checks[VerifyReport::kSignature] = CheckSigner(signature, aids.signerCert);
  report.checks[VerifyReport::kSignerInSeal] = CheckSignerInSeal(signature);
  // The maker's outcome depends on the seal alone, so a caller with many values under one seal can
  // pass in a result it already has.
  report.checks[VerifyReport::kSealSignature] =
      aids.makerCheck != nullptr ? *aids.makerCheck : CheckMaker(signature.seal, aids.makerCert);
  // A time-stamp over the signature that verifies says when the value was
  // signed better than the signer's own claim.
  std::optional<std::int64_t> when = signature.signTime;
  report.timeSource = when ? VerifyReport::TimeSource::kSignTime : VerifyReport::TimeSource::kNone;
  if (signature.timeStamp) {
    report.timeStampPresent = true;
    const TimeStampCheck stamp =
        CheckTimeStampToken(*signature.timeStamp, signature.signature, trustedRoots, aids.roots);
    report.checks[VerifyReport::kTimeStamp] = stamp.outcome;
    // A token that yields no time leaves the signer's own time in use; its failure still shows in
    // the time-stamp check.
    if (stamp.Time()) {
      when = stamp.Time();
      report.timeSource = VerifyReport::TimeSource::kTimeStamp;
    }
  }
  // Records the moment used by the seal, certificate and chain checks below, so that all three
  // answer for the same time.
  report.validityTime = when;
  report.checks[VerifyReport::kSealValidity] = CheckSealValidity(signature.seal, when);
  report.checks[VerifyReport::kCertValidity] = CheckCertValidity(signature.signerCert, aids.signerCert, when);
  report.checks[VerifyReport::kChain] = CheckChain(signature, trustedRoots, aids, when);
  return report;
}

}  // namespace zmses
