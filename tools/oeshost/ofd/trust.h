// The trust a signer's certificate chain is judged against: anchors the user
// names (--trust, PEM or DER files and folders), else the component's own
// roots, which the component checks itself and tells of in its verify
// detail; and what a chain that misses them means (--require-trust). SM2-signed
// certificates get the distinguishing ID "1234567812345678" before their
// signature is checked.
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

// The verdict's reasons when a chain misses the anchors.
constexpr const char kSignerUntrusted[] = "signer does not chain to the given anchors";
constexpr const char kTimeStampUntrusted[] = "time-stamp signer does not chain to the given anchors";

// The DER certificates a file holds: one DER certificate, or every PEM one.
// InputError naming the file when it cannot be read or holds none.
std::vector<std::string> ReadCertificates(const std::string& path);
// The same for bytes already read; `path` names them in the errors.
std::vector<std::string> CertificatesOf(const std::string& bytes, const std::string& path);

// How a certificate came out against the anchors: it chains; no path leads
// from it to an anchor (the anchors are someone else's); or a path is there
// and does not hold (a broken signature, a CA that may not issue).
enum class ChainResult { kChains, kNoPath, kBroken };
struct ChainCheck {
  ChainResult result = ChainResult::kBroken;
  std::string reason;  // OpenSSL's, when it does not chain
};

class TrustStore {
 public:
  // Every certificate of the files, and of the folders' *.pem, *.crt, *.cer
  // and *.der regular files (not their subfolders), in name order. Each one
  // is an anchor, a CA certificate or not: the user chose it. InputError for
  // a path that cannot be read, a file that holds no certificate and a
  // folder that holds no certificate file.
  static std::unique_ptr<TrustStore> Load(const std::vector<std::string>& paths);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // The DER certificate against the anchors at `at` (0: now).
  ChainCheck Chain(const std::string& certificateDer, std::time_t at) const;
  std::size_t AnchorCount() const;
  // The files and folders as given.
  const std::vector<std::string>& Paths() const;
  // The anchors' DER, for the format library's checks.
  std::vector<std::vector<unsigned char>> AnchorsDer() const;

 private:
  TrustStore();
  struct State;
  std::unique_ptr<State> m_state;
};

struct TrustPolicy {
  // --trust; null: the component's roots, when it checks a chain.
  const TrustStore* anchors = nullptr;
  // --require-trust: a chain that misses the anchors fails its check
  // (invalid) rather than leaving it open (indeterminate).
  bool required = false;
};

// The trust a report names once: "anchors" (with their count and the paths
// given), "component" (its own roots, which it said it checked a chain
// against) or "none".
struct TrustSummary {
  std::string source;
  std::size_t anchors = 0;
  std::vector<std::string> files;
};
TrustSummary SummarizeTrust(const TrustStore* anchors, bool componentRoots);

// The time a signature's validity is judged at: a time-stamp's that
// verified, else the time the signed value claims, else (for a digital
// signature, whose Signature.xml is what is signed) SignatureDateTime.
struct ValidityTime {
  std::optional<std::int64_t> epoch;
  std::string source;  // "time-stamp", "signed value", "Signature.xml"; empty with no time
};

// A check left open by a chain that misses the anchors, or failed with
// --require-trust; `reason` becomes the verdict's.
Check UntrustedCheck(const TrustPolicy& trust, const std::string& detail, const char* reason);

// The chain part of the certificate check, once the component answered for
// the rest (`component`: what its detail said of its own chain check):
// - with anchors, the signer's chain against them at `at`: a component
//   whose certificate check failed for its own roots alone is overruled;
// - without, the component's roots: its chain that held passes, one that
//   missed them leaves the check open (fails it with `required`);
// - with neither, the check is not-checked ("trust not checked").
void ApplyTrust(const TrustPolicy& trust, ComponentChain component, const std::string& certificateDer,
                const ValidityTime& at, Check& certificate);

}  // namespace oeshost
