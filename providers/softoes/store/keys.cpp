// Keys at rest: encrypted PKCS#8 (PBES2: PBKDF2 with HMAC-SHA256 or scrypt,
// AES-256-CBC or SM4-CBC, a fresh salt and IV each time), the PIN count, and
// the SO PIN's recovery key with the key copies encrypted to it.
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>

#include "ca_text.h"
#include "ca_widetext.h"
#include "softoes/store.h"

namespace softoes {

namespace {

using P8InfoPtr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslFree<PKCS8_PRIV_KEY_INFO_free>>;
using SigPtr = std::unique_ptr<X509_SIG, OpenSslFree<X509_SIG_free>>;
using AlgorPtr = std::unique_ptr<X509_ALGOR, OpenSslFree<X509_ALGOR_free>>;

// Work factors: about a tenth of a second per try on a current machine.
constexpr int kPbkdf2Iterations = 100000;
// scrypt needs about 128 * N * r bytes for one derivation: 128 * 16384 * 8 = 16 MiB here. N must
// be a power of two, hence the shift.
constexpr std::uint64_t kScryptN = 1 << 14;
constexpr std::uint64_t kScryptR = 8;
constexpr std::uint64_t kScryptP = 1;
constexpr int kSaltLength = 16;

// A wrong PIN counts one more failure and locks at the store's limit; a
// right one clears the count. `what` names the key in the messages.
template <typename SetFailures>
Status CountTry(Store& store, const Status& tried, int failures, const std::string& what, unsigned long incorrect,
                unsigned long locked, SetFailures setFailures) {
  // Only the incorrect-PIN code counts as a try. With a limit of 5 and 2 failures before, `now` is
  // 3 and the message says 2 tries left; with 4 before, `left` is 0 and the answer is `locked`.
  // The count is committed before the answer goes back, so ending the program does not win a free
  // try. If it cannot be saved, that error is returned instead.
  if (tried.code == SOFTOES_ERR_PIN_INCORRECT) {
    const int now = failures + 1;
    const int left = store.Options().maxPinTries - now;
    Status counted = setFailures(now);
    if (counted.ok()) counted = store.Commit();
    if (!counted.ok()) return counted;
    if (left <= 0) return Failure(locked, what);
    return Failure(incorrect, what + ": " + CA_CountText(static_cast<unsigned>(left), "try", "tries") + " left");
  }
  // Damage, a missing file or an internal error says nothing about the PIN, so the count stays as
  // it was.
  if (!tried.ok()) return Failure(tried.code, tried.detail.empty() ? what : what + ": " + tried.detail);
  // A right PIN with no failures before it writes nothing, so it also works on a store opened for
  // reading; clearing a count needs write access.
  if (failures != 0) {
    Status cleared = setFailures(0);
    if (cleared.ok()) cleared = store.Commit();
    if (!cleared.ok()) return cleared;
  }
  return Status();
}

// Gives an empty result for an odd length or any character that is not a hex digit, so a caller
// treats empty as failure. "1f" becomes 1 * 16 + 15 = 31.
Bytes FromHex(const std::string& text) {
  Bytes bytes;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return Bytes();
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

PkeyPtr SoPublicKey(const SoEntry& so) {
  const Bytes der = FromHex(so.publicKey);
  const unsigned char* p = der.data();
  PkeyPtr key(der.empty() ? nullptr : d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  // d2i_PUBKEY moves `p` past what it decoded; anything but the exact end means trailing bytes,
  // and the key is refused. So is a key that is not SM2.
  if (!key || p != der.data() + der.size() || !IsSm2Key(key.get())) return nullptr;
  return key;
}

}  // namespace

// For a PIN that opens something. It leaves the minimum length to CheckNewPin, so a PIN shorter
// than the store's present minimum still opens its key. The upper limit also keeps the later casts
// of the size to int in range.
Status CheckPin(std::string_view pin) {
  if (pin.empty() || pin.size() > static_cast<std::size_t>(kMaxPinLength)) return Failure(SOFTOES_ERR_PIN_INVALID);
  return Status();
}

// The length counts bytes, not characters, so one non-ASCII letter in UTF-8 counts as two or more.
// A configured minimum below kMinPinLength is raised to it.
Status CheckNewPin(std::string_view pin, const StoreOptions& options) {
  const std::size_t minimum = static_cast<std::size_t>(std::max(options.minPinLength, kMinPinLength));
  if (pin.size() < minimum) {
    return Failure(SOFTOES_ERR_PIN_INVALID, "a new PIN has at least " + std::to_string(minimum) + " bytes");
  }
  if (pin.size() > static_cast<std::size_t>(kMaxPinLength)) {
    return Failure(SOFTOES_ERR_PIN_INVALID, "a PIN has at most 256 bytes");
  }
  return Status();
}

// Makes the PBES2 parameters, turns the key into PKCS#8, encrypts it under the PIN and writes PEM
// into `pem`, which is assigned only on success. Only CheckPin is applied here: a caller that sets
// a new PIN runs CheckNewPin first, as MakeSo does.
Status EncryptKey(EVP_PKEY* key, std::string_view pin, const StoreOptions& options, Bytes* pem) {
  Status status = CheckPin(pin);
  if (!status.ok()) return status;
  const EVP_CIPHER* cipher = options.cipher == KeyCipher::kSm4Cbc ? EVP_sm4_cbc() : EVP_aes_256_cbc();
  // The null salt and IV make OpenSSL draw random ones, so the same key and PIN give different
  // bytes each time.
  AlgorPtr pbe(options.kdf == KeyKdf::kScrypt
                   ? PKCS5_pbe2_set_scrypt(cipher, nullptr, kSaltLength, nullptr, kScryptN, kScryptR, kScryptP)
                   : PKCS5_pbe2_set_iv(cipher, kPbkdf2Iterations, nullptr, kSaltLength, nullptr, NID_hmacWithSHA256));
  P8InfoPtr info(EVP_PKEY2PKCS8(key));
  if (!pbe || !info) return Failure(SOFTOES_ERR_INTERNAL, "cannot prepare the key encryption");
  // Takes over `pbe` only when it succeeds; on failure the smart pointer still frees it.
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

// True only when the first PEM block is labelled as plain PKCS#8. Bytes that are not PEM give
// false and are left for DecryptKey to refuse as damaged.
bool IsUnencryptedKey(const Bytes& pem) {
  // The PEM label alone: nothing is decoded, and no pass phrase is asked.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  const bool read = bio && PEM_read_bio(bio.get(), &name, &header, &data, &length) == 1;
  const bool plain = read && std::strcmp(name, PEM_STRING_PKCS8INF) == 0;
  OPENSSL_free(name);
  OPENSSL_free(header);
  // For a plain key these bytes are the private key itself, so they are wiped and not merely
  // freed.
  if (data != nullptr) OPENSSL_clear_free(data, static_cast<std::size_t>(length));
  return plain;
}

// `value` is assigned whether or not the variable is set; the result tells the two apart. The
// ordinary string that held the text in between is overwritten before its memory is released.
bool ReadSecretFromEnvironment(const std::string& name, Secret* value) {
  std::string text;
  const bool set = CA_GetEnv(name.c_str(), &text);
  *value = text;
  OPENSSL_cleanse(&text[0], text.size());
  return set;
}

Status DecryptKey(const Bytes& pem, std::string_view pin, PkeyPtr* key) {
  Status status = CheckPin(pin);
  if (!status.ok()) return status;
  // Checked before decrypting, so that such a key gets its own error and is not reported as
  // damaged.
  if (IsUnencryptedKey(pem)) return Failure(SOFTOES_ERR_KEY_UNENCRYPTED);
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Failure(SOFTOES_ERR_INTERNAL);
  SigPtr encrypted(PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr));
  if (!encrypted) return Failure(SOFTOES_ERR_KEY_DAMAGED, "not an encrypted PKCS#8 key");
  P8InfoPtr info(PKCS8_decrypt(encrypted.get(), pin.data(), static_cast<int>(pin.size())));
  // A wrong PIN shows as bad padding or as bytes that do not parse, and both end here. Altered
  // ciphertext can look the same, so it may be reported as a wrong PIN. The later failures mean
  // the decryption worked, and CountTry does not count them.
  if (!info) return Failure(SOFTOES_ERR_PIN_INCORRECT);
  PkeyPtr decoded(EVP_PKCS82PKEY(info.get()));
  if (!decoded) return Failure(SOFTOES_ERR_KEY_DAMAGED, "the decrypted key does not decode");
  if (!IsSm2Key(decoded.get())) return Failure(SOFTOES_ERR_KEY_DAMAGED, "not an SM2 key");
  *key = std::move(decoded);
  return Status();
}

// Checks the lock first, then the PIN's form, then reads both files, so none of those failures
// costs a try. `key` and `certDer` are set only when everything succeeded; `certDer` may be null.
Status UnlockIdentity(Store& store, const std::string& id, std::string_view pin, PkeyPtr* key, Bytes* certDer) {
  const IdentityEntry* identity = store.FindIdentity(id);
  if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
  if (store.IsLocked(*identity)) return Failure(SOFTOES_ERR_PIN_LOCKED, id);
  Status status = CheckPin(pin);
  if (!status.ok()) return status;
  Bytes pem;
  Bytes cert;
  status = store.ReadFile(identity->keyFile, &pem);
  if (status.ok()) status = store.ReadFile(identity->certFile, &cert);
  if (!status.ok()) return status;

  PkeyPtr opened;
  status = DecryptKey(pem, pin, &opened);
  // `identity` points into the store, so its count is passed by value before CountTry changes and
  // commits it.
  status = CountTry(store, status, identity->failures, id, SOFTOES_ERR_PIN_INCORRECT, SOFTOES_ERR_PIN_LOCKED,
                    [&](int failures) { return store.SetFailures(id, failures); });
  if (!status.ok()) return status;
  X509Ptr decoded = ParseCertificate(cert);
  if (!decoded) return Failure(SOFTOES_ERR_CERT_DAMAGED, id);
  // The PIN was right by now and the count is cleared; this catches a certificate and key that
  // were not made for each other.
  if (EVP_PKEY_eq(X509_get0_pubkey(decoded.get()), opened.get()) != 1) return Failure(SOFTOES_ERR_KEY_MISMATCH, id);
  *key = std::move(opened);
  if (certDer != nullptr) *certDer = std::move(cert);
  return Status();
}

// Makes a new recovery key pair: the private half is encrypted under the SO PIN, the public half
// kept as hex so that EscrowKey works without the PIN. `so` is filled only after every step
// succeeded. Key copies encrypted to an earlier recovery key do not open with the new one.
Status MakeSo(std::string_view soPin, const StoreOptions& options, SoEntry* so) {
  Status status = CheckNewPin(soPin, options);
  if (!status.ok()) return Failure(status.code, "the SO PIN: " + status.detail);
  PkeyPtr recovery = GenerateSm2Key();
  if (!recovery) return Failure(SOFTOES_ERR_INTERNAL, "cannot generate the recovery key");
  Bytes pem;
  status = EncryptKey(recovery.get(), soPin, options, &pem);
  if (!status.ok()) return status;
  unsigned char* der = nullptr;
  // With a null `der` OpenSSL allocates the buffer itself, so it is freed with OPENSSL_free below.
  const int length = i2d_PUBKEY(recovery.get(), &der);
  if (length <= 0) return Failure(SOFTOES_ERR_INTERNAL, "cannot write the recovery key's public key");
  so->publicKey = Hex(Bytes(der, der + length));
  OPENSSL_free(der);
  so->keyPem.assign(pem.begin(), pem.end());
  so->failures = 0;
  return Status();
}

// The counterpart of UnlockIdentity for the SO PIN, with its own count and error codes. The opened
// key is also compared with the stored public key, since copies encrypted to another public key
// could not be recovered with it.
Status UnlockSo(Store& store, std::string_view soPin, PkeyPtr* recoveryKey) {
  const SoEntry* so = store.So();
  if (so == nullptr) return Failure(SOFTOES_ERR_SO_PIN_MISSING);
  if (store.IsSoLocked()) return Failure(SOFTOES_ERR_SO_PIN_LOCKED);
  Status status = CheckPin(soPin);
  if (!status.ok()) return status;
  PkeyPtr opened;
  status = DecryptKey(Bytes(so->keyPem.begin(), so->keyPem.end()), soPin, &opened);
  status = CountTry(store, status, so->failures, "the SO PIN", SOFTOES_ERR_SO_PIN_INCORRECT, SOFTOES_ERR_SO_PIN_LOCKED,
                    [&](int failures) { return store.SetSoFailures(failures); });
  if (!status.ok()) return status;
  PkeyPtr publicKey = SoPublicKey(*store.So());
  if (!publicKey || EVP_PKEY_eq(publicKey.get(), opened.get()) != 1) {
    return Failure(SOFTOES_ERR_KEY_MISMATCH, "the recovery key does not belong to its public key");
  }
  *recoveryKey = std::move(opened);
  return Status();
}

// Encrypts the key's PKCS#8 form to the recovery public key, so no SO PIN is needed; RecoverKey
// reverses it.
Status EscrowKey(EVP_PKEY* key, const SoEntry& so, Bytes* escrow) {
  PkeyPtr publicKey = SoPublicKey(so);
  if (!publicKey) return Failure(SOFTOES_ERR_KEY_DAMAGED, "the store's recovery public key does not decode");
  P8InfoPtr info(EVP_PKEY2PKCS8(key));
  unsigned char* plain = nullptr;
  const int plainLength = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), &plain) : -1;
  if (plainLength <= 0) return Failure(SOFTOES_ERR_INTERNAL, "cannot write the key");
  // The key in the clear lives only in `plain`, wiped below.
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(publicKey.get(), nullptr));
  std::size_t length = 0;
  // The first call, without an output buffer, only asks for a size that is large enough. The
  // second sets the real length, which can be smaller, so the result is trimmed to it, or emptied
  // on failure.
  bool ok = ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
            EVP_PKEY_encrypt(ctx.get(), nullptr, &length, plain, static_cast<std::size_t>(plainLength)) == 1;
  if (ok) {
    escrow->resize(length);
    ok = EVP_PKEY_encrypt(ctx.get(), escrow->data(), &length, plain, static_cast<std::size_t>(plainLength)) == 1;
    escrow->resize(ok ? length : 0);
  }
  OPENSSL_clear_free(plain, static_cast<std::size_t>(plainLength));
  if (!ok) return Failure(SOFTOES_ERR_INTERNAL, "cannot encrypt the key to the recovery key");
  return Status();
}

// Takes the key UnlockSo opened and a copy made by EscrowKey. The result still has to be encrypted
// under a PIN before it is stored.
Status RecoverKey(EVP_PKEY* recoveryKey, const Bytes& escrow, PkeyPtr* key) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(recoveryKey, nullptr));
  std::size_t length = 0;
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &length, escrow.data(), escrow.size()) != 1) {
    return Failure(SOFTOES_ERR_KEY_DAMAGED, "the key's copy for the SO does not decrypt");
  }
  // Sized by the first call's upper bound; the second call sets `length` to the real size, and
  // only that much is parsed.
  Bytes plain(length);
  const bool decrypted = EVP_PKEY_decrypt(ctx.get(), plain.data(), &length, escrow.data(), escrow.size()) == 1;
  const unsigned char* p = plain.data();
  P8InfoPtr info(decrypted ? d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(length)) : nullptr);
  // Wiped in full, whether or not decryption or parsing worked; `info` holds its own decoded copy
  // by now.
  OPENSSL_cleanse(plain.data(), plain.size());
  PkeyPtr decoded(info ? EVP_PKCS82PKEY(info.get()) : nullptr);
  if (!decoded || !IsSm2Key(decoded.get())) {
    return Failure(SOFTOES_ERR_KEY_DAMAGED, "the key's copy for the SO does not decode");
  }
  *key = std::move(decoded);
  return Status();
}

// Takes the pointer as FindIdentity returns it, so null means that no identity has this ID.
Status CheckTsaIdentity(const IdentityEntry* identity, const std::string& id) {
  if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
  if (identity->role != IdentityRole::kTsa) {
    return Failure(SOFTOES_ERR_NO_TSA, id + " is not a time-stamping authority");
  }
  return Status();
}

}  // namespace softoes
