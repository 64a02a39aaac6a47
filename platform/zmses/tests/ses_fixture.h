// Keys, certificates and seals made in memory with the format library and
// OpenSSL alone, for the tests of the format library and of whatever is
// built on it without a component's store (oeshost's test component): a
// root that makes the seals, two signers, a v4 and a v1 seal for the first
// signer. Every step that fails throws std::runtime_error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zmses/crypto.h"
#include "zmses/ses.h"

namespace zmses_test {

inline constexpr char kSealV4Name[] = "Test Seal";
inline constexpr char kSealV1Name[] = "Old Layout Seal";
inline constexpr char kVendor[] = "zmses-test";
inline constexpr long kPictureWidthMm = 42;
inline constexpr long kPictureHeightMm = 38;

// A 4x4 PNG.
const zmses::Bytes& TinyPng();

struct Identity {
  zmses::PkeyPtr key;
  zmses::Bytes cert;  // DER
};
// A fresh SM2 key with a certificate issued by `issuer` (null: self-signed,
// a CA), valid for `days` from ten minutes ago (a CA's and a TSA's from 30
// days ago); with `timeStamping` its extended key usage is time-stamping
// alone (critical), as a TSA's.
Identity MakeIdentity(const std::string& commonName, const Identity* issuer, int days, bool timeStamping = false);

struct SealSpec {
  zmses::SesLayout layout = zmses::SesLayout::kV4;
  std::string name = kSealV4Name;
  long type = 1;
  std::int64_t validStart = 0;  // seconds since 1970
  std::int64_t validEnd = 0;
};
// A seal of the spec listing `signerCert`, made and signed by `maker`.
zmses::SesSeal MakeSeal(const SealSpec& spec, const Identity& maker, const zmses::Bytes& signerCert);

class TestMaterial {
 public:
  TestMaterial();
  TestMaterial(const TestMaterial&) = delete;
  TestMaterial& operator=(const TestMaterial&) = delete;

  Identity root;    // makes the seals
  Identity signer;  // listed by both seals
  Identity other;   // listed by none
  Identity tsa;     // a time-stamping authority under the root
  zmses::SesSeal sealV4;
  zmses::SesSeal sealV1;
};

// A signed value made with the library directly: the seal's bytes, a sign
// time, a digest, signed by `key`, with "/Doc_0/Signs/Sign_0/Signature.xml"
// as its document property.
zmses::SesSignature MakeSignature(const zmses::Bytes& sealDer, std::int64_t signTime, const zmses::Bytes& digest,
                                  const zmses::Bytes& signerCert, EVP_PKEY* key);

// A time-stamp token by `tsa` over `stamped` (SM3 imprint) at `genTime`.
zmses::Bytes MakeToken(const Identity& tsa, const zmses::Bytes& stamped, std::int64_t genTime);

// A DER SM2 signature as 64 bytes r||s, as some producers store it.
zmses::Bytes RawSignature(const zmses::Bytes& der);

// PEM of a DER certificate, and of a private key (unencrypted PKCS#8).
std::string KeyPem(EVP_PKEY* key);
// PEM of a DER certificate.
std::string CertificatePem(const zmses::Bytes& der);

}  // namespace zmses_test
