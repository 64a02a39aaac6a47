// The chain part of the certificate check: the signer certificate against
// trust anchors the user names (--trust CA.pem). SM2-signed certificates get
// the distinguishing ID "1234567812345678" before their signature is checked.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ofd/checks.h"
#include "ofd/component.h"

namespace oeshost {

constexpr const char kSm2DistinguishingId[] = "1234567812345678";

class TrustStore {
 public:
  // Every certificate of the PEM file; InputError when it cannot be read or
  // holds none.
  static std::unique_ptr<TrustStore> Load(const std::string& pemPath);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // ok when the DER certificate chains to an anchor and is valid at `at`
  // (0: now); fail with OpenSSL's reason otherwise.
  Check Verify(const std::string& certificateDer, std::time_t at) const;
  std::size_t AnchorCount() const;
  // The anchors' DER, for the format library's checks.
  std::vector<std::vector<unsigned char>> AnchorsDer() const;

 private:
  TrustStore();
  struct State;
  std::unique_ptr<State> m_state;
};

// The time a signature's validity is judged at: a time-stamp's that
// verified, else the time the signed value claims, else (for a digital
// signature, whose Signature.xml is what is signed) SignatureDateTime.
struct ValidityTime {
  std::optional<std::int64_t> epoch;
  std::string source;  // "time-stamp", "signed value", "Signature.xml"; empty with no time
};

// The host's half of the certificate check, after the component found the
// certificate valid (`certificate` ok): the signer's chain against `trust`
// at `at`; not-checked without a trust store, a certificate or a time.
void ApplyTrust(const TrustStore* trust, const std::string& certificateDer, const ValidityTime& at, Check& certificate);

}  // namespace oeshost
