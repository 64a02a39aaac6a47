// SM2 and SM3 on OpenSSL 3.0, and the few certificate helpers the seal
// reader, the checks, components and tools share.
//
// Every SM2 signature made or checked here, over a message or a certificate,
// uses the one user ID kSm2UserId: OpenSSL 3.0 takes an unset ID as empty,
// which no other SM2 implementation accepts.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zmses {

using Bytes = std::vector<unsigned char>;

// OpenSSL objects live in unique_ptrs with their free functions as deleters.
template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free_all>>;

// The SM2 user ID (distinguishing ID) of every signature.
inline constexpr char kSm2UserId[] = "1234567812345678";
inline constexpr std::size_t kSm2UserIdLength = sizeof(kSm2UserId) - 1;

inline constexpr char kOidSm2WithSm3[] = "1.2.156.10197.1.501";
inline constexpr char kOidSm3[] = "1.2.156.10197.1.401";
// Some producers put the SignedData type in the algorithm field of a plain
// SM2-with-SM3 value; the reader takes it as SM2 with SM3.
inline constexpr char kOidSignedData[] = "1.2.156.10197.6.1.4.2.2";

inline constexpr std::size_t kSm3Length = 32;

Bytes Sm3(const unsigned char* data, std::size_t size);
inline Bytes Sm3(const Bytes& data) { return Sm3(data.data(), data.size()); }

// A fresh key pair from OpenSSL's random generator; null on failure.
PkeyPtr GenerateSm2Key();
// True for an SM2 key (never an EC key on the SM2 curve, which signs ECDSA).
bool IsSm2Key(const EVP_PKEY* key);

// A digest context set up to sign with `key` under the user ID, for
// X509_sign_ctx and friends; null when the key cannot sign SM2.
MdCtxPtr Sm2SignContext(EVP_PKEY* key);
// SM2 with SM3 over `message`: a DER SEQUENCE { r, s }.
std::optional<Bytes> Sm2Sign(EVP_PKEY* key, const Bytes& message);
// Checks a DER or a 64-byte r||s signature over `message`.
bool Sm2Verify(EVP_PKEY* publicKey, const Bytes& message, const Bytes& signature);
// A 64-byte r||s value as DER SEQUENCE { r, s }.
std::optional<Bytes> RawSignatureToDer(const Bytes& raw);

// A DER certificate, refused when bytes follow it.
X509Ptr ParseCertificate(const Bytes& der);
Bytes CertificateDer(X509* cert);
// Gives the certificate the user ID so that its SM2 signature can be checked.
bool SetSm2Id(X509* cert);
// True when the certificate carries an SM2 public key.
bool HasSm2Key(X509* cert);
// The subject's common name, else the whole subject in one line.
std::string CertificateName(X509* cert);
// Seconds since 1970 (64-bit on every width), or nothing.
std::optional<std::int64_t> AsnTimeToEpoch(const ASN1_TIME* time);
// Hexadecimal of the SHA-256 of the DER: how the trust store names a root.
std::string Fingerprint(X509* cert);

std::string Hex(const Bytes& bytes);
// Wipes the bytes before the buffer is released.
void Cleanse(std::string& secret);

}  // namespace zmses
