// What softoes keeps of the values signing and verifying meet, for all its
// sessions (thread-safe):
//   - certificates decoded once, by their bytes: decoding an SM2
//     certificate costs about half of an SM2 signature;
//   - the maker's check of each seal, by the SHA-256 of the seal's bytes:
//     the maker's signature over a seal never changes, so it is checked
//     once per seal and remembered, failed or passed;
//   - the trusted roots in one certificate store, made again when they
//     change.
// Keys are never kept here. Each part is bounded: when full it starts
// again empty.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "softoes/formats.h"

namespace softoes {

// A certificate as decoded, with the SM2 user ID set (so that chains can be
// checked with it), and its validity.
struct DecodedCertificate {
  X509Ptr cert;  // null: the bytes are not one certificate
  std::optional<std::int64_t> notBefore;
  std::optional<std::int64_t> notAfter;
};

class ValueCache {
 public:
  static constexpr std::size_t kMaxCertificates = 256;
  static constexpr std::size_t kMaxMakerChecks = 4096;
  // Larger bytes are decoded each time rather than kept.
  static constexpr std::size_t kMaxKeptCertificateSize = 64 * 1024;

  // What the cache did, for the tests.
  struct Counters {
    std::uint64_t decodes = 0;      // certificates decoded
    std::uint64_t makerChecks = 0;  // maker's checks made (not found kept)
    std::uint64_t rootStores = 0;   // certificate stores made of the roots
    std::uint64_t kept = 0;         // answers served from what was kept
  };

  ValueCache();
  ~ValueCache();
  ValueCache(const ValueCache&) = delete;
  ValueCache& operator=(const ValueCache&) = delete;

  std::shared_ptr<const DecodedCertificate> Certificate(const Bytes& der);

  // The maker's check of the seal (CheckMaker), made when these seal bytes
  // were not checked before; `makerCert` is the seal's maker certificate
  // decoded (Certificate), or null.
  CheckOutcome MakerCheck(const SesSeal& seal, X509* makerCert);

  // The roots' certificates in one store, shared by the checks that run at
  // the same time; the same store while the roots stay the same.
  std::shared_ptr<X509_STORE> Roots(const std::vector<const Bytes*>& roots);

  Counters Counts() const;

 private:
  struct BytesHash {
    std::size_t operator()(const Bytes& bytes) const;
  };

  mutable std::mutex m_mutex;
  std::unordered_map<Bytes, std::shared_ptr<const DecodedCertificate>, BytesHash> m_certificates;
  std::unordered_map<Bytes, CheckOutcome, BytesHash> m_makerChecks;  // by SHA-256 of the seal
  std::vector<Bytes> m_rootBytes;
  std::shared_ptr<X509_STORE> m_roots;
  Counters m_counts;
};

}  // namespace softoes
