/*
 * Makes the SM2 keys, X.509 certificates, seals, signed values and time-stamp tokens that tests
 * work on, in memory. An identity is a key with its DER certificate; seals are built from the
 * maker's identity and the signer's certificate, and a signed value wraps a seal's encoded bytes.
 * Require turns a failed step into an exception, so a test never goes on with a null object from
 * such a step. TestMaterial runs the steps in the order their inputs need: root, certificates
 * under it, then seals. Serial numbers come from counters shared by the whole process.
 */
#include "ses_fixture.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <stdexcept>

#include "zmses/signed_data.h"

namespace zmses_test {

using namespace zmses;

namespace {

using NamePtr = std::unique_ptr<X509_NAME, OpenSslFree<X509_NAME_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>>;

// Throws instead of using a test macro, so it also works inside a constructor's initializer list.
// A failed key generation reads "test material: SM2 key".
void Require(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("test material: ") + step);
}

void Extend(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // X509V3_set_ctx does not touch the database pointer of this uninitialised stack struct, so it
  // is cleared here first.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  // X509_add_ext appends (-1) a copy, so the local extension is still freed by its pointer.
  Require(extension && X509_add_ext(cert, extension.get(), -1) == 1, "certificate extension");
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Roots and TSAs start well before the signers they serve, so that a time
// before a signer's certificate still lies within theirs.
constexpr long kCaBackdate = 30L * 86400;

}  // namespace

const Bytes& TinyPng() {
  static const Bytes png = [] {
    static const unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49,
                                         0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x06,
                                         0x00, 0x00, 0x00, 0xA9, 0xF1, 0x9E, 0x7E, 0x00, 0x00, 0x00, 0x12, 0x49, 0x44,
                                         0x41, 0x54, 0x78, 0x9C, 0x63, 0x38, 0xC1, 0xC0, 0xF0, 0x1F, 0x19, 0x33, 0x90,
                                         0x2E, 0x00, 0x00, 0xC2, 0x29, 0x1C, 0x71, 0x55, 0xFB, 0xF8, 0x4E, 0x00, 0x00,
                                         0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return Bytes(kPng, kPng + sizeof kPng);
  }();
  return png;
}

Identity MakeIdentity(const std::string& commonName, const Identity* issuer, int days, bool timeStamping) {
  // Counts across all identities of the process, so two certificates of one issuer never share a
  // serial number. In a fresh process TestMaterial gets 1 for the root, then 2, 3 and 4.
  static long serial = 0;
  Identity identity;
  identity.key = GenerateSm2Key();
  Require(identity.key != nullptr, "SM2 key");
  X509Ptr cert(X509_new());
  NamePtr name(X509_NAME_new());
  Require(cert && name, "certificate");
  Require(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial) == 1 &&
              X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
              X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1 &&
              X509_set_subject_name(cert.get(), name.get()) == 1,
          "certificate subject");
  // Without an issuer the certificate acts as its own authority. That works only because its
  // subject name was set just above, before it is copied into the issuer field.
  X509Ptr issuerCert = issuer ? ParseCertificate(issuer->cert) : nullptr;
  X509* authority = issuerCert ? issuerCert.get() : cert.get();
  // The start offset is in seconds: -600 for a signer, -2592000 for a root or TSA. The end counts
  // `days` from now, so the backdating does not shorten it.
  Require(
      X509_set_issuer_name(cert.get(), X509_get_subject_name(authority)) == 1 &&
          X509_gmtime_adj(X509_getm_notBefore(cert.get()), issuer && !timeStamping ? -600 : -kCaBackdate) != nullptr &&
          X509_time_adj_ex(X509_getm_notAfter(cert.get()), days, 0, nullptr) != nullptr &&
          X509_set_pubkey(cert.get(), identity.key.get()) == 1,
      "certificate fields");
  // The extensions must be in place before X509_sign_ctx, since the signature covers them.
  Extend(cert.get(), authority, NID_basic_constraints, issuer ? "critical,CA:FALSE" : "critical,CA:TRUE");
  Extend(cert.get(), authority, NID_key_usage, issuer ? "critical,digitalSignature" : "critical,keyCertSign");
  if (timeStamping) Extend(cert.get(), authority, NID_ext_key_usage, "critical,timeStamping");
  MdCtxPtr signer = Sm2SignContext(issuer ? issuer->key.get() : identity.key.get());
  // X509_sign_ctx returns the signature's length, so success is a value above 0, not exactly 1.
  Require(signer && X509_sign_ctx(cert.get(), signer.get()) > 0, "certificate signature");
  identity.cert = CertificateDer(cert.get());
  return identity;
}

SesSeal MakeSeal(const SealSpec& spec, const Identity& maker, const Bytes& signerCert) {
  SesSeal seal;
  seal.layout = spec.layout;
  seal.version = spec.layout == SesLayout::kV4 ? 4 : 2;
  seal.vendorId = kVendor;
  // Half of the name's SM3 hash in hex: 32 characters for 16 bytes. Equal names give equal IDs.
  seal.esId = Hex(Sm3(reinterpret_cast<const unsigned char*>(spec.name.data()), spec.name.size())).substr(0, 32);
  seal.type = spec.type;
  seal.name = spec.name;
  if (spec.layout == SesLayout::kV4) seal.certListType = 1;
  seal.certs = {signerCert};
  const std::int64_t now = Now();
  const std::optional<SesTime> created = MakeSesTime(now, spec.layout);
  // Zero stands for "not set" and gives a window from one day ago to five years ahead, so the
  // epoch itself cannot be asked for.
  const std::optional<SesTime> start = MakeSesTime(spec.validStart ? spec.validStart : now - 86400, spec.layout);
  const std::optional<SesTime> end = MakeSesTime(spec.validEnd ? spec.validEnd : now + 5 * 365 * 86400LL, spec.layout);
  Require(created && start && end, "seal dates");
  seal.createDate = *created;
  seal.validStart = *start;
  seal.validEnd = *end;
  seal.picture.type = "PNG";
  seal.picture.data = TinyPng();
  seal.picture.width = kPictureWidthMm;
  seal.picture.height = kPictureHeightMm;
  seal.makerCert = maker.cert;
  std::string why;
  // Comes last because it encodes and signs the fields set above; later users read the result from
  // seal.der.
  Require(SignSeal(seal, maker.key.get(), &why), "seal signature");
  return seal;
}

// Members are initialised in the order the class declares them, whatever the order here. The root
// must stay declared before the identities it issues, and the signer before the seals that list
// it.
TestMaterial::TestMaterial()
    : root(MakeIdentity("zmses Test Root", nullptr, 3650)),
      signer(MakeIdentity("Alice Signer", &root, 365)),
      other(MakeIdentity("Bob Signer", &root, 365)),
      tsa(MakeIdentity("zmses Test TSA", &root, 365, true)),
      sealV4(MakeSeal(SealSpec{}, root, signer.cert)),
      sealV1(MakeSeal(SealSpec{SesLayout::kV1, kSealV1Name, 2, 0, 0}, root, signer.cert)) {}

// Takes the seal as bytes, so a test can embed an altered one. `key` must belong to `signerCert`
// for the value to verify; the two are not compared here.
SesSignature MakeSignature(const Bytes& sealDer, std::int64_t signTime, const Bytes& digest, const Bytes& signerCert,
                           EVP_PKEY* key) {
  std::optional<SesSeal> seal = ParseSeal(sealDer);
  Require(seal.has_value(), "the seal does not parse");
  SesSignature signature;
  signature.layout = seal->layout;
  // Layout and version are read before the seal is moved away on the next line.
  signature.version = seal->version;
  signature.seal = std::move(*seal);
  const std::string time = FormatGeneralizedTime(signTime);
  signature.timeInfo.type = signature.layout == SesLayout::kV4 ? V_ASN1_GENERALIZEDTIME : V_ASN1_BIT_STRING;
  signature.timeInfo.bytes.assign(time.begin(), time.end());
  signature.signTime = signTime;
  signature.dataHash.type = V_ASN1_BIT_STRING;
  signature.dataHash.bytes = digest;
  signature.propertyInfo = "/Doc_0/Signs/Sign_0/Signature.xml";
  signature.signerCert = signerCert;
  std::string why;
  Require(SignSignature(signature, key, &why), "signing");
  return signature;
}

Bytes MakeToken(const Identity& tsa, const Bytes& stamped, std::int64_t genTime) {
  static unsigned serial = 0;
  TstInfo info;
  info.hashedMessage = Sm3(stamped);
  // The first token gets 01 01, the 256th 01 00 and the 257th 01 01 again. The leading 01 keeps
  // the number positive.
  info.serial = {0x01, static_cast<unsigned char>(++serial & 0xFF)};
  info.genTime = genTime;
  std::string why;
  std::optional<Bytes> token = MakeTimeStampToken(info, tsa.key.get(), tsa.cert, &why);
  Require(token.has_value(), "time-stamp token");
  return *token;
}

Bytes RawSignature(const Bytes& der) {
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  Require(sig != nullptr, "a DER signature");
  // DER integers vary in length, so each is padded on the left to 32 bytes: r fills bytes 0 to 31,
  // s bytes 32 to 63.
  Bytes raw(64);
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw.data() + 32, 32);
  ECDSA_SIG_free(sig);
  return raw;
}

std::string KeyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Require(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero and goes away with
  // `bio`, so the text is copied by length.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string CertificatePem(const Bytes& der) {
  X509Ptr cert = ParseCertificate(der);
  BioPtr bio(BIO_new(BIO_s_mem()));
  Require(cert && bio && PEM_write_bio_X509(bio.get(), cert.get()) == 1, "PEM");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace zmses_test
