/*
 * Wraps OpenSSL for SM3 digests, SM2 signatures and the reading of certificates. Signing and
 * verifying both set up a digest context and give it the same user ID before the message goes in,
 * because SM2 hashes the ID ahead of the message. Verifying tries a signature as DER and then, if
 * it is 64 bytes long, as a raw pair converted to DER. Failures come back as false, null, nullopt
 * or an empty value.
 */
#include "zmses/crypto.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/x509v3.h>

#include <ctime>

#include "zmses/ses.h"

namespace zmses {

namespace {

using BignumPtr = std::unique_ptr<BIGNUM, OpenSslFree<BN_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, OpenSslFree<ECDSA_SIG_free>>;

// True when `signature` is one strict DER SEQUENCE { r, s } and nothing else.
bool IsDerSignature(const Bytes& signature) {
  // A separate pointer, because d2i moves it past what it parsed; if it does not end at the end of
  // the buffer, bytes follow the sequence.
  const unsigned char* p = signature.data();
  EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature.size())));
  return sig != nullptr && p == signature.data() + signature.size();
}

bool VerifyDer(EVP_PKEY* publicKey, const Bytes& message, const Bytes& signature) {
  MdCtxPtr mctx(EVP_MD_CTX_new());
  if (!mctx) return false;
  EVP_PKEY_CTX* pctx = nullptr;  // owned by mctx
  if (EVP_DigestVerifyInit(mctx.get(), &pctx, EVP_sm3(), nullptr, publicKey) != 1) return false;
  if (EVP_PKEY_CTX_set1_id(pctx, kSm2UserId, kSm2UserIdLength) != 1) return false;
  // Compared with 1 because a failure may be 0 or negative, and a negative value would otherwise
  // count as true.
  return EVP_DigestVerify(mctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace

Bytes Sm3(const unsigned char* data, std::size_t size) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  static const unsigned char kEmpty = 0;
  // An empty vector may have a null data pointer, so a dummy byte stands in. With size 0 it is not
  // read, and the digest of empty input is still produced.
  if (EVP_Digest(size == 0 ? &kEmpty : data, size, digest.data(), &length, EVP_sm3(), nullptr) != 1) return {};
  digest.resize(length);
  return digest;
}

PkeyPtr GenerateSm2Key() { return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")); }

bool IsSm2Key(const EVP_PKEY* key) { return key != nullptr && EVP_PKEY_is_a(key, "SM2") == 1; }

MdCtxPtr Sm2SignContext(EVP_PKEY* key) {
  if (!IsSm2Key(key)) return nullptr;
  MdCtxPtr mctx(EVP_MD_CTX_new());
  if (!mctx) return nullptr;
  EVP_PKEY_CTX* pctx = nullptr;  // owned by mctx
  if (EVP_DigestSignInit(mctx.get(), &pctx, EVP_sm3(), nullptr, key) != 1) return nullptr;
  if (EVP_PKEY_CTX_set1_id(pctx, kSm2UserId, kSm2UserIdLength) != 1) return nullptr;
  return mctx;
}

std::optional<Bytes> Sm2Sign(EVP_PKEY* key, const Bytes& message) {
  MdCtxPtr mctx = Sm2SignContext(key);
  if (!mctx) return std::nullopt;
  std::size_t length = 0;
  // The first call, without a buffer, yields just the largest possible size. The second sets the
  // real length, often shorter because DER integers vary in size, and the resize below trims to
  // it.
  if (EVP_DigestSign(mctx.get(), nullptr, &length, message.data(), message.size()) != 1) return std::nullopt;
  Bytes signature(length);
  if (EVP_DigestSign(mctx.get(), signature.data(), &length, message.data(), message.size()) != 1) {
    return std::nullopt;
  }
  signature.resize(length);
  return signature;
}

std::optional<Bytes> RawSignatureToDer(const Bytes& raw) {
  if (raw.size() != 64) return std::nullopt;
  // Each half is an unsigned big-endian number. The DER encoder drops leading zero bytes and adds
  // one where the top bit is set, so 64 raw bytes become at most 72: two integers of 2 + 33 bytes
  // and a 2-byte header.
  BignumPtr r(BN_bin2bn(raw.data(), 32, nullptr));
  BignumPtr s(BN_bin2bn(raw.data() + 32, 32, nullptr));
  EcdsaSigPtr sig(ECDSA_SIG_new());
  if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return std::nullopt;
  // Released only after set0 has succeeded; on the failing path above, r and s still free their
  // numbers.
  r.release();  // owned by sig now
  s.release();
  unsigned char* der = nullptr;
  // Given a null pointer, OpenSSL allocates the buffer itself, so it is copied and then freed with
  // OPENSSL_free.
  const int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0) return std::nullopt;
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

bool Sm2Verify(EVP_PKEY* publicKey, const Bytes& message, const Bytes& signature) {
  if (!IsSm2Key(publicKey) || signature.empty()) return false;
  if (IsDerSignature(signature) && VerifyDer(publicKey, message, signature)) return true;
  // A raw value can by chance parse as DER, so a failed DER check falls through to this reading
  // instead of ending the test.
  if (signature.size() == 64) {
    std::optional<Bytes> der = RawSignatureToDer(signature);
    return der && VerifyDer(publicKey, message, *der);
  }
  return false;
}

X509Ptr ParseCertificate(const Bytes& der) {
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert || p != der.data() + der.size()) return nullptr;
  return cert;
}

Bytes CertificateDer(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  if (length <= 0) return {};
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

bool SetSm2Id(X509* cert) {
  ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
  if (id == nullptr) return false;
  if (ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>(kSm2UserId),
                            static_cast<int>(kSm2UserIdLength)) != 1) {
    ASN1_OCTET_STRING_free(id);
    return false;
  }
  X509_set0_distinguishing_id(cert, id);  // the certificate owns it now
  return true;
}

// X509_get0_pubkey lends the key without a new reference, so it is not freed here; a null key
// gives false.
bool HasSm2Key(X509* cert) { return IsSm2Key(X509_get0_pubkey(cert)); }

std::string CertificateName(X509* cert) {
  X509_NAME* subject = X509_get_subject_name(cert);
  if (subject == nullptr) return std::string();
  // Starting at -1 searches from the first entry, so the first of several common names is used.
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index >= 0) {
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    // Length 0 is a valid, empty name and is returned as such; a negative length means the
    // conversion failed, and the whole subject is printed instead.
    if (length >= 0) {
      std::string name(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
      OPENSSL_free(utf8);
      return name;
    }
  }
  BioPtr bio(BIO_new(BIO_s_mem()));
  // Clearing ESC_MSB leaves UTF-8 letters as they are instead of turning their bytes into
  // backslash escapes.
  if (!bio || X509_NAME_print_ex(bio.get(), subject, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) < 0) {
    return std::string();
  }
  char* text = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &text);
  // The text belongs to the BIO and has no terminating zero, so it is copied by length before the
  // BIO is freed.
  return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

std::optional<std::int64_t> AsnTimeToEpoch(const ASN1_TIME* time) {
  if (time == nullptr) return std::nullopt;
  struct tm parts {};
  // The fields are in GMT, so they must not go through mktime, which would read them as local
  // time.
  if (ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  return EpochFromCivil(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                        parts.tm_sec);
}

std::string Fingerprint(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) return std::string();
  return Hex(Bytes(digest, digest + length));
}

std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High half first: 0xA5 gives "a5".
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

void Cleanse(std::string& secret) {
  // OPENSSL_cleanse is not optimized away as a plain memset could be. It must come before clear(),
  // which sets the size to 0.
  if (!secret.empty()) OPENSSL_cleanse(&secret[0], secret.size());
  secret.clear();
}

}  // namespace zmses
