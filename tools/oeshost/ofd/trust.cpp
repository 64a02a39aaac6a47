#include "ofd/trust.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <vector>

#include "ofd/errors.h"

namespace oeshost {
namespace {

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
  if (X509_get_signature_nid(cert) != NID_SM2_with_SM3) return;
  ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
  if (!id) return;
  if (ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>(kSm2DistinguishingId),
                            sizeof kSm2DistinguishingId - 1) != 1) {
    ASN1_OCTET_STRING_free(id);
    return;
  }
  X509_set0_distinguishing_id(cert, id);  // takes the string
}

}  // namespace

struct TrustStore::State {
  std::unique_ptr<X509_STORE, StoreFree> store{X509_STORE_new()};
  std::vector<X509Ptr> anchors;
};

TrustStore::TrustStore() : m_state(std::make_unique<State>()) {}
TrustStore::~TrustStore() = default;

std::unique_ptr<TrustStore> TrustStore::Load(const std::string& pemPath) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(pemPath.c_str(), "r"));
  if (!bio) throw InputError(ErrorKind::kFileAccess, pemPath + ": cannot open the trust anchors");
  std::unique_ptr<TrustStore> trust(new TrustStore());
  if (!trust->m_state->store) throw std::bad_alloc();
  while (X509* raw = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    X509Ptr cert(raw);
    SetSm2Id(cert.get());
    if (X509_STORE_add_cert(trust->m_state->store.get(), cert.get()) != 1) {
      ERR_clear_error();  // the same anchor twice
    }
    trust->m_state->anchors.push_back(std::move(cert));
  }
  ERR_clear_error();  // the end of the file reads as an error
  if (trust->m_state->anchors.empty()) {
    throw InputError(ErrorKind::kBadValue, pemPath + ": holds no PEM certificate");
  }
  return trust;
}

std::size_t TrustStore::AnchorCount() const { return m_state->anchors.size(); }

Check TrustStore::Verify(const std::string& certificateDer, std::time_t at) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(certificateDer.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size())));
  if (!cert) {
    ERR_clear_error();
    return Check{CheckState::kFail, "the signer certificate does not decode", true};
  }
  SetSm2Id(cert.get());
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), m_state->store.get(), cert.get(), nullptr) != 1) {
    ERR_clear_error();
    return Check{CheckState::kNotChecked, "cannot set up the chain check", true};
  }
  if (at != 0) X509_STORE_CTX_set_time(ctx.get(), 0, at);
  const int ok = X509_verify_cert(ctx.get());
  const int error = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  if (ok == 1) return Check{CheckState::kOk, "chains to a trust anchor", true};
  return Check{CheckState::kFail, std::string("chain: ") + X509_verify_cert_error_string(error), true};
}

std::vector<std::vector<unsigned char>> TrustStore::AnchorsDer() const {
  std::vector<std::vector<unsigned char>> anchors;
  for (const X509Ptr& cert : m_state->anchors) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    if (length > 0) anchors.emplace_back(der, der + length);
    OPENSSL_free(der);
  }
  return anchors;
}

void ApplyTrust(const TrustStore* trust, const std::string& certificateDer, const ValidityTime& at,
                Check& certificate) {
  if (certificate.state != CheckState::kOk) return;
  const std::string component = "valid at sign time for the component";
  if (!trust) {
    certificate = Check{CheckState::kNotChecked, "no trust store; " + component, true};
  } else if (certificateDer.empty()) {
    certificate = Check{CheckState::kNotChecked, "no signer certificate for the chain check; " + component, true};
  } else if (!at.epoch) {
    certificate = Check{CheckState::kNotChecked, "the sign time does not read, so the chain is not checked; " + component, true};
  } else {
    // The chain as it stood when the value was signed.
    certificate = trust->Verify(certificateDer, static_cast<std::time_t>(*at.epoch));
    if (certificate.state == CheckState::kOk) {
      certificate.detail = std::string("chains to a trust anchor at the ") +
                           (at.source == "time-stamp" ? "time-stamp's time" : "sign time");
    }
  }
}

}  // namespace oeshost
