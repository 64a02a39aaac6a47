// Keys at rest: encrypted PKCS#8 (PBES2: PBKDF2 with HMAC-SHA256 or scrypt,
// AES-256-CBC or SM4-CBC, a fresh salt and IV each time), and the PIN count.
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "softoes/store.h"

namespace softoes {

namespace {

using P8InfoPtr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslFree<PKCS8_PRIV_KEY_INFO_free>>;
using SigPtr = std::unique_ptr<X509_SIG, OpenSslFree<X509_SIG_free>>;
using AlgorPtr = std::unique_ptr<X509_ALGOR, OpenSslFree<X509_ALGOR_free>>;

// Work factors: about a tenth of a second per try on a current machine.
constexpr int kPbkdf2Iterations = 100000;
constexpr std::uint64_t kScryptN = 1 << 14;
constexpr std::uint64_t kScryptR = 8;
constexpr std::uint64_t kScryptP = 1;
constexpr std::size_t kMaxPinLength = 256;
constexpr int kSaltLength = 16;

}  // namespace

Status CheckPin(const std::string& pin) {
  if (pin.empty() || pin.size() > kMaxPinLength) return Failure(SOFTOES_ERR_PIN_INVALID);
  return Status();
}

Status EncryptKey(EVP_PKEY* key, const std::string& pin, const StoreOptions& options, Bytes* pem) {
  Status status = CheckPin(pin);
  if (!status.ok()) return status;
  const EVP_CIPHER* cipher = options.cipher == KeyCipher::kSm4Cbc ? EVP_sm4_cbc() : EVP_aes_256_cbc();
  AlgorPtr pbe(options.kdf == KeyKdf::kScrypt
                   ? PKCS5_pbe2_set_scrypt(cipher, nullptr, kSaltLength, nullptr, kScryptN, kScryptR, kScryptP)
                   : PKCS5_pbe2_set_iv(cipher, kPbkdf2Iterations, nullptr, kSaltLength, nullptr, NID_hmacWithSHA256));
  P8InfoPtr info(EVP_PKEY2PKCS8(key));
  if (!pbe || !info) return Failure(SOFTOES_ERR_INTERNAL, "cannot prepare the key encryption");
  SigPtr encrypted(PKCS8_set0_pbe(pin.data(), static_cast<int>(pin.size()), info.get(), pbe.get()));
  if (!encrypted) return Failure(SOFTOES_ERR_INTERNAL, "cannot encrypt the key");
  pbe.release();  // owned by `encrypted` now
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PKCS8(bio.get(), encrypted.get()) != 1) {
    return Failure(SOFTOES_ERR_INTERNAL, "cannot write the key");
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  pem->assign(data, data + length);
  return Status();
}

Status DecryptKey(const Bytes& pem, const std::string& pin, PkeyPtr* key) {
  Status status = CheckPin(pin);
  if (!status.ok()) return status;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Failure(SOFTOES_ERR_INTERNAL);
  SigPtr encrypted(PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr));
  if (!encrypted) return Failure(SOFTOES_ERR_KEY_DAMAGED, "not an encrypted PKCS#8 key");
  P8InfoPtr info(PKCS8_decrypt(encrypted.get(), pin.data(), static_cast<int>(pin.size())));
  if (!info) return Failure(SOFTOES_ERR_PIN_INCORRECT);
  PkeyPtr decoded(EVP_PKCS82PKEY(info.get()));
  if (!decoded) return Failure(SOFTOES_ERR_KEY_DAMAGED, "the decrypted key does not decode");
  if (!IsSm2Key(decoded.get())) return Failure(SOFTOES_ERR_KEY_DAMAGED, "not an SM2 key");
  *key = std::move(decoded);
  return Status();
}

Status UnlockIdentity(Store& store, const std::string& id, const std::string& pin, PkeyPtr* key) {
  const IdentityEntry* identity = store.FindIdentity(id);
  if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
  if (store.IsLocked(*identity)) return Failure(SOFTOES_ERR_PIN_LOCKED, id);
  Status status = CheckPin(pin);
  if (!status.ok()) return status;
  Bytes pem;
  Bytes certDer;
  status = store.ReadFile(identity->keyFile, &pem);
  if (status.ok()) status = store.ReadFile(identity->certFile, &certDer);
  if (!status.ok()) return status;

  PkeyPtr opened;
  status = DecryptKey(pem, pin, &opened);
  if (status.code == SOFTOES_ERR_PIN_INCORRECT) {
    const int failures = identity->failures + 1;
    const int left = store.Options().maxPinTries - failures;
    Status counted = store.SetFailures(id, failures);
    if (counted.ok()) counted = store.Commit();
    if (!counted.ok()) return counted;
    if (left <= 0) return Failure(SOFTOES_ERR_PIN_LOCKED, id);
    return Failure(SOFTOES_ERR_PIN_INCORRECT, id + ": " + std::to_string(left) + " tries left");
  }
  if (!status.ok()) return Failure(status.code, id + ": " + status.detail);
  if (identity->failures != 0) {
    status = store.SetFailures(id, 0);
    if (status.ok()) status = store.Commit();
    if (!status.ok()) return status;
  }
  X509Ptr cert = ParseCertificate(certDer);
  if (!cert) return Failure(SOFTOES_ERR_CERT_DAMAGED, id);
  if (EVP_PKEY_eq(X509_get0_pubkey(cert.get()), opened.get()) != 1) return Failure(SOFTOES_ERR_KEY_MISMATCH, id);
  *key = std::move(opened);
  return Status();
}

Status ServiceKeyPem(EVP_PKEY* key, Bytes* pem) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return Failure(SOFTOES_ERR_INTERNAL, "cannot write the key");
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  pem->assign(data, data + length);
  return Status();
}

Status LoadServiceIdentity(const Store& store, const std::string& id, PkeyPtr* key, Bytes* certDer) {
  const IdentityEntry* identity = store.FindIdentity(id);
  if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
  if (identity->role != IdentityRole::kTsa)
    return Failure(SOFTOES_ERR_NO_TSA, id + " is not a time-stamping authority");
  Bytes pem;
  Status status = store.ReadFile(identity->keyFile, &pem);
  if (status.ok()) status = store.ReadFile(identity->certFile, certDer);
  if (!status.ok()) return status;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  PkeyPtr opened(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!opened || !IsSm2Key(opened.get())) return Failure(SOFTOES_ERR_KEY_DAMAGED, id);
  X509Ptr cert = ParseCertificate(*certDer);
  if (!cert) return Failure(SOFTOES_ERR_CERT_DAMAGED, id);
  if (EVP_PKEY_eq(X509_get0_pubkey(cert.get()), opened.get()) != 1) return Failure(SOFTOES_ERR_KEY_MISMATCH, id);
  *key = std::move(opened);
  return Status();
}

}  // namespace softoes
