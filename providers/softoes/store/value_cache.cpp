/*
 * Remembers costly results between calls: decoded certificates by their bytes, maker checks by the
 * seal's digest, and the last set of trusted roots as an OpenSSL store. One mutex guards the maps,
 * the root store and the counters; decoding a certificate and checking a maker run outside it,
 * while the root store is built under it. A full map is emptied as a whole, and results already
 * handed out as shared pointers live on with their holders.
 */
#include "softoes/value_cache.h"

#include <openssl/x509_vfy.h>

#include <string_view>

namespace softoes {

namespace {

// The name of a seal's bytes in the maker's checks: SHA-256, which no two
// seals share, and the quickest such digest on current processors.
Bytes SealName(const SesSeal& seal) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(seal.der.data(), seal.der.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return {};
  digest.resize(length);
  return digest;
}

// Does not return null: a certificate that cannot be decoded or set up gives an object with an
// empty cert, and Certificate keeps that answer like any other.
std::shared_ptr<const DecodedCertificate> Decode(const Bytes& der) {
  auto decoded = std::make_shared<DecodedCertificate>();
  X509Ptr cert = ParseCertificate(der);
  if (cert && SetSm2Id(cert.get())) {
    decoded->notBefore = AsnTimeToEpoch(X509_get0_notBefore(cert.get()));
    decoded->notAfter = AsnTimeToEpoch(X509_get0_notAfter(cert.get()));
    decoded->cert = std::move(cert);
  }
  return decoded;
}

}  // namespace

std::size_t ValueCache::BytesHash::operator()(const Bytes& bytes) const {
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ValueCache::ValueCache() = default;
ValueCache::~ValueCache() = default;

ValueCache::Counters ValueCache::Counts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_counts;
}

std::shared_ptr<const DecodedCertificate> ValueCache::Certificate(const Bytes& der) {
  if (der.size() > kMaxKeptCertificateSize) return Decode(der);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_certificates.find(der);
    if (it != m_certificates.end()) {
      ++m_counts.kept;
      return it->second;
    }
  }
  // Decoded outside the lock: other sessions go on meanwhile.
  std::shared_ptr<const DecodedCertificate> decoded = Decode(der);
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_counts.decodes;
  if (m_certificates.size() >= kMaxCertificates) m_certificates.clear();
  // If another thread decoded the same bytes meanwhile, emplace leaves its entry in place and both
  // callers get that one object.
  return m_certificates.emplace(der, std::move(decoded)).first->second;
}

// The key covers the seal's bytes alone, so makerCert must be the certificate that belongs to this
// seal. An empty name means the digest failed; the check then runs without being looked up or
// kept.
CheckOutcome ValueCache::MakerCheck(const SesSeal& seal, X509* makerCert) {
  const Bytes name = SealName(seal);
  if (!name.empty()) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_makerChecks.find(name);
    if (it != m_makerChecks.end()) {
      ++m_counts.kept;
      return it->second;
    }
  }
  CheckOutcome outcome = CheckMaker(seal, makerCert);
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_counts.makerChecks;
  // A check that could not run (no memory) says nothing about the seal.
  if (!name.empty() && outcome.cause != CheckCause::kInternal) {
    if (m_makerChecks.size() >= kMaxMakerChecks) m_makerChecks.clear();
    m_makerChecks.emplace(name, outcome);
  }
  return outcome;
}

std::shared_ptr<X509_STORE> ValueCache::Roots(const std::vector<const Bytes*>& roots) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The null test tells a first call with no roots from a repeated one. The comparison goes by
  // position, so the same roots in another order build a new store.
  bool same = m_roots != nullptr && roots.size() == m_rootBytes.size();
  for (std::size_t i = 0; same && i < roots.size(); ++i) same = *roots[i] == m_rootBytes[i];
  if (same) {
    ++m_counts.kept;
    return m_roots;
  }
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (!store) return nullptr;
  // As the chain check takes roots: what does not decode is left out.
  for (const Bytes* root : roots) {
    X509Ptr cert = ParseCertificate(*root);
    // The store takes its own reference, so cert may be released at the end of the loop body.
    if (cert) X509_STORE_add_cert(store.get(), cert.get());
  }
  ++m_counts.rootStores;
  m_rootBytes.clear();
  for (const Bytes* root : roots) m_rootBytes.push_back(*root);
  m_roots = store;
  return store;
}

}  // namespace softoes
