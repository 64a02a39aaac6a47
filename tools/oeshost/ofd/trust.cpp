/*
 * Loads trust anchors from files and folders and judges certificate chains against them with
 * OpenSSL. TrustStore::Load brings every file down to DER certificates and puts each into an
 * X509_STORE, which Chain verifies against, and into a list, which AnchorCount and AnchorsDer
 * read. ApplyTrust comes last in a certificate check: it takes the result reached so far and
 * rewrites it by what the chain shows. SM2 certificates need their distinguishing ID set before
 * any verification, so both Load and Chain set it after decoding.
 */
#include "ofd/trust.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ofd/errors.h"
#include "ofd/file_io.h"

namespace oeshost {
namespace {

// Far above any certificate bundle, so that a wrong file is refused rather
// than read whole.
constexpr std::uint64_t kMaxCertificateFile = 16u << 20;

// These deleters let unique_ptr own the OpenSSL objects, so that early returns and exceptions free
// them as well.
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreCtxFree {
  void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// SM2 signatures are made and checked with a distinguishing ID; OpenSSL
// uses an empty one unless the certificate carries it.
void SetSm2Id(X509* cert) {
  // The test is on the algorithm the certificate itself was signed with, since the ID goes into
  // the check of that signature; other certificates stay as they were decoded.
  if (X509_get_signature_nid(cert) != NID_SM2_with_SM3) return;
  ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
  if (!id) return;
  if (ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>(kSm2DistinguishingId),
                            sizeof kSm2DistinguishingId - 1) != 1) {
    // The string is still owned here, as the certificate takes it over only in the last call, so
    // it must be freed on this path.
    ASN1_OCTET_STRING_free(id);
    return;
  }
  X509_set0_distinguishing_id(cert, id);  // takes the string
}

// Gives a certificate only when the bytes are exactly one DER certificate, else null. d2i_X509
// moves p past what it read, and that is how trailing bytes show.
X509Ptr DecodeDer(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // Bytes after the certificate make it something else.
  if (cert && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) cert.reset();
  // A failed decode is an ordinary answer here, so its errors must not stay on OpenSSL's queue for
  // a later caller to find.
  ERR_clear_error();
  return cert;
}

// With a null pointer passed in, i2d_X509 allocates the buffer itself, which is why it is released
// with OPENSSL_free. The result is empty when the encoding fails.
std::string EncodeDer(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  std::string bytes = length > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)) : "";
  OPENSSL_free(der);
  return bytes;
}

bool IsCertificateFileName(const std::filesystem::path& name) {
  std::string extension = name.extension().u8string();
  // Only ASCII letters are lowered, whatever the locale, so "CA.CRT" counts as a .crt file.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return extension == ".pem" || extension == ".crt" || extension == ".cer" || extension == ".der";
}

// The certificate files of a folder, in name order.
std::vector<std::string> CertificateFilesOf(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::filesystem::directory_iterator it(std::filesystem::u8path(folder), error);
  // The error_code forms are used throughout, so a failure to open the folder or to step on ends
  // the loop and is raised below instead of passing for a shorter list.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    if (IsCertificateFileName(it->path()) && it->is_regular_file(typeError)) files.push_back(it->path());
  }
  if (error) throw InputError(ErrorKind::kFileAccess, folder + ": cannot list the folder: " + error.message());
  if (files.empty()) {
    throw InputError(ErrorKind::kBadValue, folder + ": holds no certificate file (*.pem, *.crt, *.cer, *.der)");
  }
  // Directory iteration has no set order; sorting makes the anchors come out the same on each run.
  std::sort(files.begin(), files.end());
  std::vector<std::string> names;
  for (const std::filesystem::path& file : files) names.push_back(file.u8string());
  return names;
}

}  // namespace

std::vector<std::string> ReadCertificates(const std::string& path) {
  return CertificatesOf(ReadLocalFile(path, kMaxCertificateFile), path);
}

std::vector<std::string> CertificatesOf(const std::string& bytes, const std::string& path) {
  // DER is tried first, and such input is returned as it came. Anything else is read as PEM text.
  if (X509Ptr cert = DecodeDer(bytes)) return {bytes};
  std::vector<std::string> certificates;
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) throw std::bad_alloc();
  // Each call returns the next certificate of the text, passing over what stands between them, and
  // null both at the end and at a block that does not decode. The error queue tells the two apart
  // afterwards.
  while (X509* raw = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    X509Ptr cert(raw);
    certificates.push_back(EncodeDer(cert.get()));
  }
  // The end of the text reads as "no start line"; any other error is a
  // block that does not decode, and an anchor silently left out would make
  // a bundle mean less than it says.
  const unsigned long last = ERR_peek_last_error();
  const bool damaged = last != 0 && ERR_GET_REASON(last) != PEM_R_NO_START_LINE;
  ERR_clear_error();
  if (damaged) {
    // The count holds the certificates read so far, so after two good ones the message names
    // certificate 3.
    throw InputError(ErrorKind::kBadValue, path + ": certificate " + std::to_string(certificates.size() + 1) +
                                               " of the file does not decode");
  }
  if (certificates.empty()) throw InputError(ErrorKind::kBadValue, path + ": holds no certificate (PEM or DER)");
  return certificates;
}

// The store takes its own reference to each certificate it is given, so the pointers in `anchors`
// are held beside it, not instead of it.
struct TrustStore::State {
  std::unique_ptr<X509_STORE, StoreFree> store{X509_STORE_new()};
  std::vector<X509Ptr> anchors;
  std::vector<std::string> paths;
};

TrustStore::TrustStore() : m_state(std::make_unique<State>()) {}
TrustStore::~TrustStore() = default;

std::unique_ptr<TrustStore> TrustStore::Load(const std::vector<std::string>& paths) {
  // The constructor is private, which rules out make_unique here.
  std::unique_ptr<TrustStore> trust(new TrustStore());
  State& state = *trust->m_state;
  if (!state.store) throw std::bad_alloc();
  state.paths = paths;
  for (const std::string& path : paths) {
    std::error_code error;
    // A path whose type cannot be read counts as a file, so that reading it raises the error that
    // names it.
    const bool folder = std::filesystem::is_directory(std::filesystem::u8path(path), error);
    for (const std::string& file : folder ? CertificateFilesOf(path) : std::vector<std::string>{path}) {
      for (const std::string& der : ReadCertificates(file)) {
        X509Ptr cert = DecodeDer(der);
        if (!cert) throw InputError(ErrorKind::kBadValue, file + ": a certificate does not decode");
        SetSm2Id(cert.get());
        if (X509_STORE_add_cert(state.store.get(), cert.get()) != 1) {
          ERR_clear_error();  // the same anchor twice
        }
        // Kept whether or not the store took it, so AnchorCount counts the certificates read,
        // including repeated ones.
        state.anchors.push_back(std::move(cert));
      }
    }
  }
  return trust;
}

std::size_t TrustStore::AnchorCount() const { return m_state->anchors.size(); }

const std::vector<std::string>& TrustStore::Paths() const { return m_state->paths; }

ChainCheck TrustStore::Chain(const std::string& certificateDer, std::time_t at) const {
  X509Ptr cert = DecodeDer(certificateDer);
  if (!cert) return ChainCheck{ChainResult::kBroken, "the certificate does not decode"};
  SetSm2Id(cert.get());
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  // No further certificates are passed in (the nullptr), so a path can be built only from the
  // certificate itself and the anchors in the store.
  if (!ctx || X509_STORE_CTX_init(ctx.get(), m_state->store.get(), cert.get(), nullptr) != 1) {
    ERR_clear_error();
    return ChainCheck{ChainResult::kBroken, "cannot set up the chain check"};
  }
  // Every anchor is trusted as it is, so that an intermediate or the
  // signer's own certificate may serve as one.
  X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_PARTIAL_CHAIN);
  // Without a set time OpenSSL judges validity periods at the current time, which is what 0 asks
  // for.
  if (at != 0) X509_STORE_CTX_set_time(ctx.get(), 0, at);
  const int ok = X509_verify_cert(ctx.get());
  const int error = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  if (ok == 1) return ChainCheck{ChainResult::kChains, ""};
  // The cases listed are those where no path reaches an anchor. Any other error, such as an
  // expired certificate, belongs to a path that fails, and the difference matters to the callers:
  // kNoPath may leave a check open, kBroken fails it.
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return ChainCheck{ChainResult::kNoPath, X509_verify_cert_error_string(error)};
    default:
      return ChainCheck{ChainResult::kBroken, X509_verify_cert_error_string(error)};
  }
}

std::vector<std::vector<unsigned char>> TrustStore::AnchorsDer() const {
  std::vector<std::vector<unsigned char>> anchors;
  for (const X509Ptr& cert : m_state->anchors) {
    const std::string der = EncodeDer(cert.get());
    if (!der.empty()) anchors.emplace_back(der.begin(), der.end());
  }
  return anchors;
}

TrustSummary SummarizeTrust(const TrustStore* anchors, bool componentRoots) {
  // Anchors given by the user take the place of the component's roots in the report, even when the
  // component checked a chain as well.
  if (anchors) return TrustSummary{"anchors", anchors->AnchorCount(), anchors->Paths()};
  return TrustSummary{componentRoots ? "component" : "none", 0, {}};
}

Check UntrustedCheck(const TrustPolicy& trust, const std::string& detail, const char* reason) {
  return Check{trust.required ? CheckState::kFail : CheckState::kNotChecked, detail, true, reason};
}

// `certificate` is both input and output: it comes in with the result for all but the chain. A
// missed component root is handled first, since that failure is the one the user's anchors may
// overrule; with anchors given, the check is set back to ok and then goes through the chain check
// below like the others.
void ApplyTrust(const TrustPolicy& trust, ComponentChain component, const std::string& certificateDer,
                const ValidityTime& at, Check& certificate) {
  if (component == ComponentChain::kMissed) {
    if (!trust.anchors) {
      certificate =
          UntrustedCheck(trust, "does not chain to the component's roots: " + certificate.detail, kSignerUntrusted);
      return;
    }
    // The anchors given decide the chain; the rest of the certificate held
    // for the component.
    certificate = Check{CheckState::kOk, "", true};
  }
  // A certificate that failed or stayed open for another reason keeps that result, so a good chain
  // cannot cover it up.
  if (certificate.state != CheckState::kOk) return;
  if (!trust.anchors) {
    if (component == ComponentChain::kOk) {
      certificate.detail += std::string(certificate.detail.empty() ? "" : "; ") + "chains to the component's roots";
    } else {
      certificate =
          Check{CheckState::kNotChecked, "no trust anchors, so the chain is not checked; valid at the sign time", true};
    }
  } else if (certificateDer.empty()) {
    certificate = Check{CheckState::kNotChecked, "no signer certificate for the chain check", true};
  } else if (!at.epoch) {
    // With no time the check stays open; judging the chain at the present moment would answer a
    // different question.
    certificate = Check{CheckState::kNotChecked, "the sign time does not read, so the chain is not checked", true};
  } else {
    // The chain as it stood when the value was signed.
    const ChainCheck chain = trust.anchors->Chain(certificateDer, static_cast<std::time_t>(*at.epoch));
    // A missing path is left to the policy, which fails the check only when trust is required,
    // while a broken chain fails it under either policy.
    if (chain.result == ChainResult::kChains) {
      certificate = Check{CheckState::kOk,
                          std::string("chains to a trust anchor at the ") +
                              (at.source == "time-stamp" ? "time-stamp's time" : "sign time"),
                          true};
    } else if (chain.result == ChainResult::kNoPath) {
      certificate = UntrustedCheck(trust, "does not chain to the given anchors: " + chain.reason, kSignerUntrusted);
    } else {
      certificate = Check{CheckState::kFail, "chain: " + chain.reason, true};
    }
  }
}

}  // namespace oeshost
