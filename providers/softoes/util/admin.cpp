#include "admin.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace softoes {
namespace admin {

namespace fs = std::filesystem;

namespace {

using NamePtr = std::unique_ptr<X509_NAME, OpenSslFree<X509_NAME_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslFree<BN_free>>;

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

constexpr long kBackdateSeconds = 10 * 60;

Status Internal(const char* what) { return Failure(SOFTOES_ERR_INTERNAL, what); }

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

// An SM2 certificate for `key`, issued by `issuer` (null: self-signed) and
// signed with `issuerKey` under the SM2 user ID.
X509Ptr MakeCertificate(EVP_PKEY* key, const CertRequest& request, X509* issuer, EVP_PKEY* issuerKey,
                        IdentityRole role) {
  const bool ca = role == IdentityRole::kCa;
  X509Ptr cert(X509_new());
  NamePtr name(X509_NAME_new());
  if (!cert || !name) return nullptr;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7F;  // positive
  BignumPtr number(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get()))) return nullptr;
  if (X509_set_version(cert.get(), X509_VERSION_3) != 1) return nullptr;
  auto add = [&](const char* field, const std::string& value) {
    return value.empty() ||
           X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1;
  };
  if (!add("O", request.organisation) || !add("CN", request.commonName)) return nullptr;
  if (X509_set_subject_name(cert.get(), name.get()) != 1) return nullptr;
  if (X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name.get()) != 1) {
    return nullptr;
  }
  // The start lies a little in the past, so that a machine whose clock is
  // slightly behind the issuer's already takes the certificate as valid.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds) == nullptr ||
      X509_time_adj_ex(X509_getm_notAfter(cert.get()), request.days, 0, nullptr) == nullptr) {
    return nullptr;
  }
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  X509* authority = issuer != nullptr ? issuer : cert.get();
  const bool extended =
      ca ? AddExtension(cert.get(), authority, NID_basic_constraints, "critical,CA:TRUE") &&
               AddExtension(cert.get(), authority, NID_key_usage, "critical,keyCertSign,cRLSign") &&
               AddExtension(cert.get(), authority, NID_subject_key_identifier, "hash")
         : AddExtension(cert.get(), authority, NID_basic_constraints, "critical,CA:FALSE") &&
               AddExtension(cert.get(), authority, NID_key_usage, "critical,digitalSignature,nonRepudiation") &&
               AddExtension(cert.get(), authority, NID_subject_key_identifier, "hash") &&
               AddExtension(cert.get(), authority, NID_authority_key_identifier, "keyid") &&
               (role != IdentityRole::kTsa ||
                AddExtension(cert.get(), authority, NID_ext_key_usage, "critical,timeStamping"));
  if (!extended) return nullptr;
  MdCtxPtr signer = Sm2SignContext(issuerKey);
  if (!signer || X509_sign_ctx(cert.get(), signer.get()) <= 0) return nullptr;
  return cert;
}

Status CheckRequest(const CertRequest& request, bool needsPin = true) {
  if (!Store::IsValidId(request.id)) {
    return Failure(SOFTOES_ERR_ARGUMENT, "an ID is 1 to 64 letters, digits, '.', '_' or '-'");
  }
  if (request.commonName.empty()) return Failure(SOFTOES_ERR_ARGUMENT, "a common name is needed");
  if (request.days < 1 || request.days > 36500) return Failure(SOFTOES_ERR_ARGUMENT, "days lie in 1..36500");
  return needsPin ? CheckPin(request.pin) : Status();
}

Status StoreIdentity(Store& store, const CertRequest& request, IdentityRole role, EVP_PKEY* key, X509* cert) {
  Bytes pem;
  // A TSA's key serves unattended (see TimeStampSettings).
  Status status =
      role == IdentityRole::kTsa ? ServiceKeyPem(key, &pem) : EncryptKey(key, request.pin, store.Options(), &pem);
  if (!status.ok()) return status;
  IdentityEntry entry;
  entry.id = request.id;
  entry.role = role;
  entry.name = CertificateName(cert);
  status = store.AddIdentity(entry, CertificateDer(cert), pem);
  return status.ok() ? store.Commit() : status;
}

Status OpenForWrite(const fs::path& dir, std::unique_ptr<Store>* store) {
  return Store::Open(dir, Store::Access::kWrite, store);
}

// The store opened for a new identity the request describes.
Status OpenForNewIdentity(const fs::path& dir, const CertRequest& request, std::unique_ptr<Store>* store,
                          bool needsPin = true) {
  Status status = CheckRequest(request, needsPin);
  if (status.ok()) status = OpenForWrite(dir, store);
  if (status.ok() && (*store)->FindIdentity(request.id) != nullptr) {
    status = Failure(SOFTOES_ERR_IDENTITY_EXISTS, request.id);
  }
  return status;
}

// The identity's certificate from the store.
Status IdentityCert(const Store& store, const std::string& id, Bytes* der) {
  const IdentityEntry* identity = store.FindIdentity(id);
  if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
  return store.ReadFile(identity->certFile, der);
}

std::string RandomSealId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
  return Hex(Bytes(bytes, bytes + sizeof bytes));
}

Json DescribeCert(const Bytes& der) {
  Json out;
  X509Ptr cert = ParseCertificate(der);
  if (!cert) {
    out["error"] = "does not decode as a certificate";
    out["bytes"] = der.size();
    return out;
  }
  out["name"] = CertificateName(cert.get());
  char* issuer = X509_NAME_oneline(X509_get_issuer_name(cert.get()), nullptr, 0);
  out["issuer"] = issuer != nullptr ? issuer : "";
  OPENSSL_free(issuer);
  std::optional<std::int64_t> from = AsnTimeToEpoch(X509_get0_notBefore(cert.get()));
  std::optional<std::int64_t> to = AsnTimeToEpoch(X509_get0_notAfter(cert.get()));
  out["notBefore"] = from ? FormatGeneralizedTime(*from) : "unreadable";
  out["notAfter"] = to ? FormatGeneralizedTime(*to) : "unreadable";
  out["sm2"] = HasSm2Key(cert.get());
  out["fingerprint"] = Fingerprint(cert.get());
  return out;
}

std::string TimeText(const SesTime& time) {
  return time.epoch ? FormatGeneralizedTime(*time.epoch) : "unreadable (" + time.text + ")";
}

std::string CheckText(const CheckOutcome& outcome) {
  return outcome.state == CheckState::kOk ? "ok" : "fail (" + outcome.reason + ")";
}

Json DescribeExtensions(const std::vector<SesExtension>& extensions) {
  Json list = Json::array();
  for (const SesExtension& e : extensions) {
    list.push_back({{"oid", e.oid}, {"critical", e.critical > 0}, {"bytes", e.value.size()}});
  }
  return list;
}

Json DescribeSeal(const SesSeal& seal) {
  Json out;
  out["kind"] = "seal";
  out["layout"] = LayoutName(seal.layout);
  out["header"] = seal.headerId;
  out["version"] = seal.version;
  out["vendorId"] = seal.vendorId;
  out["esId"] = seal.esId;
  out["type"] = seal.type;
  out["name"] = seal.name;
  if (seal.certListType) out["certListType"] = *seal.certListType;
  Json certs = Json::array();
  for (const Bytes& cert : seal.certs) certs.push_back(DescribeCert(cert));
  out["signers"] = certs;
  Json digests = Json::array();
  for (const SesCertDigest& d : seal.certDigests) digests.push_back({{"type", d.type}, {"value", Hex(d.value)}});
  if (!digests.empty()) out["signerDigests"] = digests;
  out["createDate"] = TimeText(seal.createDate);
  out["validStart"] = TimeText(seal.validStart);
  out["validEnd"] = TimeText(seal.validEnd);
  out["picture"] = {{"type", seal.picture.type},
                    {"bytes", seal.picture.data.size()},
                    {"widthMm", seal.picture.width},
                    {"heightMm", seal.picture.height}};
  out["extensions"] = DescribeExtensions(seal.extensions);
  out["maker"] = DescribeCert(seal.makerCert);
  out["makerAlgorithm"] = seal.makerAlgorithm;
  out["makerSignature"] = CheckText(CheckMaker(seal));
  return out;
}

}  // namespace

Status MakeCa(const fs::path& dir, const CertRequest& request) {
  std::unique_ptr<Store> store;
  Status status = OpenForNewIdentity(dir, request, &store);
  if (!status.ok()) return status;
  PkeyPtr key = GenerateSm2Key();
  if (!key) return Internal("cannot generate an SM2 key");
  X509Ptr cert = MakeCertificate(key.get(), request, nullptr, key.get(), IdentityRole::kCa);
  if (!cert) return Internal("cannot make the certificate");
  return StoreIdentity(*store, request, IdentityRole::kCa, key.get(), cert.get());
}

namespace {

// A certificate issued by the CA `issuerId` of the store, for a signer or a TSA.
Status MakeIssued(const fs::path& dir, const CertRequest& request, const std::string& issuerId,
                  const std::string& issuerPin, IdentityRole role) {
  std::unique_ptr<Store> store;
  Status status = OpenForNewIdentity(dir, request, &store, role != IdentityRole::kTsa);
  if (!status.ok()) return status;
  Bytes issuerDer;
  status = IdentityCert(*store, issuerId, &issuerDer);
  if (!status.ok()) return status;
  PkeyPtr issuerKey;
  status = UnlockIdentity(*store, issuerId, issuerPin, &issuerKey);
  if (!status.ok()) return status;
  X509Ptr issuer = ParseCertificate(issuerDer);
  if (!issuer) return Failure(SOFTOES_ERR_CERT_DAMAGED, issuerId);
  PkeyPtr key = GenerateSm2Key();
  if (!key) return Internal("cannot generate an SM2 key");
  X509Ptr cert = MakeCertificate(key.get(), request, issuer.get(), issuerKey.get(), role);
  if (!cert) return Internal("cannot make the certificate");
  return StoreIdentity(*store, request, role, key.get(), cert.get());
}

}  // namespace

Status MakeCert(const fs::path& dir, const CertRequest& request, const std::string& issuerId,
                const std::string& issuerPin) {
  return MakeIssued(dir, request, issuerId, issuerPin, IdentityRole::kSigner);
}

Status MakeTsa(const fs::path& dir, const CertRequest& request, const std::string& issuerId,
               const std::string& issuerPin) {
  return MakeIssued(dir, request, issuerId, issuerPin, IdentityRole::kTsa);
}

Status SetTimeStamp(const fs::path& dir, const TimeStampSettings& settings) {
  if (!settings.identity.empty() && !settings.url.empty()) {
    return Failure(SOFTOES_ERR_ARGUMENT, "a TSA of the store or one over HTTP, not both");
  }
  if (settings.onSign && settings.identity.empty() && settings.url.empty()) {
    return Failure(SOFTOES_ERR_ARGUMENT, "time-stamps on signing need a TSA");
  }
  if (!settings.url.empty() && settings.url.rfind("http://", 0) != 0 && settings.url.rfind("https://", 0) != 0) {
    return Failure(SOFTOES_ERR_ARGUMENT, "the TSA's URL is not http:// or https://");
  }
  if (settings.hash != "sm3" && settings.hash != "sha256") return Failure(SOFTOES_ERR_ARGUMENT, "hash: sm3 or sha256");
  if (settings.timeoutSeconds < 1 || settings.timeoutSeconds > 600) {
    return Failure(SOFTOES_ERR_ARGUMENT, "the timeout lies in 1..600 seconds");
  }
  std::unique_ptr<Store> store;
  Status status = OpenForWrite(dir, &store);
  if (!status.ok()) return status;
  if (!settings.identity.empty()) {
    const IdentityEntry* identity = store->FindIdentity(settings.identity);
    if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, settings.identity);
    if (identity->role != IdentityRole::kTsa) {
      return Failure(SOFTOES_ERR_NO_TSA, settings.identity + " is not a time-stamping authority (make-tsa)");
    }
  }
  status = store->SetTimeStamp(settings);
  return status.ok() ? store->Commit() : status;
}

Status MakeSeal(const fs::path& dir, const SealRequest& request, std::string* esId) {
  if (request.name.empty()) return Failure(SOFTOES_ERR_ARGUMENT, "a seal name is needed");
  if (request.type < 1 || request.type > 255) return Failure(SOFTOES_ERR_ARGUMENT, "the seal type lies in 1..255");
  if (request.validEnd <= request.validStart) return Failure(SOFTOES_ERR_ARGUMENT, "the validity ends before it starts");
  if (request.widthMm < 1 || request.widthMm > 1000 || request.heightMm < 1 || request.heightMm > 1000) {
    return Failure(SOFTOES_ERR_ARGUMENT, "the picture's size lies in 1..1000 mm");
  }
  if (request.signerIds.empty()) return Failure(SOFTOES_ERR_ARGUMENT, "at least one signer is needed");
  std::string pictureType;
  Status status = CheckPicture(request.picture, &pictureType);
  if (!status.ok()) return status;

  SesSeal seal;
  seal.layout = request.layout;
  seal.version = request.layout == SesLayout::kV4 ? 4 : 2;
  seal.esId = RandomSealId();
  if (seal.esId.empty()) return Internal("no random seal ID");
  seal.type = request.type;
  seal.name = request.name;
  if (request.layout == SesLayout::kV4) seal.certListType = 1;
  std::optional<SesTime> created = MakeSesTime(Now(), request.layout);
  std::optional<SesTime> start = MakeSesTime(request.validStart, request.layout);
  std::optional<SesTime> end = MakeSesTime(request.validEnd, request.layout);
  if (!created || !start || !end) {
    return Failure(SOFTOES_ERR_ARGUMENT, "a date cannot be written in this layout (v1: 1950..2049)");
  }
  seal.createDate = *created;
  seal.validStart = *start;
  seal.validEnd = *end;
  seal.picture.type = pictureType;
  seal.picture.data = request.picture;
  seal.picture.width = request.widthMm;
  seal.picture.height = request.heightMm;

  std::unique_ptr<Store> store;
  status = OpenForWrite(dir, &store);
  if (!status.ok()) return status;
  seal.vendorId = store->Options().vendorId;
  for (const std::string& id : request.signerIds) {
    Bytes der;
    status = IdentityCert(*store, id, &der);
    if (!status.ok()) return status;
    seal.certs.push_back(std::move(der));
  }
  status = IdentityCert(*store, request.makerId, &seal.makerCert);
  if (!status.ok()) return status;
  PkeyPtr makerKey;
  status = UnlockIdentity(*store, request.makerId, request.makerPin, &makerKey);
  if (!status.ok()) return status;
  std::string why;
  if (!SignSeal(seal, makerKey.get(), &why)) return Internal("cannot sign the seal");
  SealEntry entry;
  entry.id = seal.esId;
  entry.name = seal.name;
  entry.layout = LayoutName(seal.layout);
  status = store->AddSeal(entry, seal.der);
  if (status.ok()) status = store->Commit();
  if (status.ok() && esId != nullptr) *esId = seal.esId;
  return status;
}

Status SetPin(const fs::path& dir, const std::string& id, const std::string& oldPin, const std::string& newPin) {
  Status status = CheckPin(newPin);
  if (!status.ok()) return status;
  std::unique_ptr<Store> store;
  status = OpenForWrite(dir, &store);
  if (!status.ok()) return status;
  PkeyPtr key;
  status = UnlockIdentity(*store, id, oldPin, &key);
  if (!status.ok()) return status;
  Bytes pem;
  status = EncryptKey(key.get(), newPin, store->Options(), &pem);
  if (status.ok()) status = store->ReplaceKey(id, pem);
  return status.ok() ? store->Commit() : status;
}

Status Unlock(const fs::path& dir, const std::string& id) {
  std::unique_ptr<Store> store;
  Status status = OpenForWrite(dir, &store);
  if (status.ok()) status = store->SetFailures(id, 0);
  return status.ok() ? store->Commit() : status;
}

Status TrustAdd(const fs::path& dir, const Bytes& certificate, std::string* fingerprint) {
  X509Ptr cert = ParseCertificate(certificate);
  if (!cert) {
    BioPtr bio(BIO_new_mem_buf(certificate.data(), static_cast<int>(certificate.size())));
    if (bio) cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  }
  if (!cert) return Failure(SOFTOES_ERR_CERT_DAMAGED, "neither a DER nor a PEM certificate");
  if (!HasSm2Key(cert.get())) return Failure(SOFTOES_ERR_CERT_NOT_SM2);
  std::unique_ptr<Store> store;
  Status status = OpenForWrite(dir, &store);
  if (!status.ok()) return status;
  TrustEntry entry;
  entry.fingerprint = Fingerprint(cert.get());
  entry.name = CertificateName(cert.get());
  status = store->AddTrust(entry, CertificateDer(cert.get()));
  if (status.ok()) status = store->Commit();
  if (status.ok() && fingerprint != nullptr) *fingerprint = entry.fingerprint;
  return status;
}

Status TrustAddIdentity(const fs::path& dir, const std::string& id, std::string* fingerprint) {
  Bytes der;
  {
    std::unique_ptr<Store> store;
    Status status = Store::Open(dir, Store::Access::kRead, &store);
    if (status.ok()) status = IdentityCert(*store, id, &der);
    if (!status.ok()) return status;
  }
  return TrustAdd(dir, der, fingerprint);
}

Status TrustRemove(const fs::path& dir, const std::string& fingerprint) {
  std::unique_ptr<Store> store;
  Status status = OpenForWrite(dir, &store);
  return status.ok() ? store->RemoveTrust(fingerprint) : status;
}

Status List(const fs::path& dir, Json* listing) {
  std::unique_ptr<Store> store;
  Status status = Store::Open(dir, Store::Access::kRead, &store);
  if (!status.ok()) return status;
  Json out;
  out["store"] = store->Dir().u8string();
  out["maxPinTries"] = store->Options().maxPinTries;
  Json seals = Json::array();
  for (const SealEntry& seal : store->Seals()) {
    seals.push_back({{"id", seal.id}, {"name", seal.name}, {"layout", seal.layout}});
  }
  out["seals"] = seals;
  Json identities = Json::array();
  for (const IdentityEntry& identity : store->Identities()) {
    identities.push_back({{"id", identity.id},
                          {"role", identity.role == IdentityRole::kCa    ? "ca"
                                   : identity.role == IdentityRole::kTsa ? "tsa"
                                                                         : "signer"},
                          {"name", identity.name},
                          {"wrongPins", identity.failures},
                          {"locked", store->IsLocked(identity)}});
  }
  out["identities"] = identities;
  const TimeStampSettings& stamp = store->Options().timeStamp;
  if (!stamp.identity.empty() || !stamp.url.empty()) {
    out["timeStamp"] = {
        {"tsa", stamp.identity.empty() ? stamp.url : stamp.identity}, {"hash", stamp.hash}, {"onSign", stamp.onSign}};
  }
  Json trust = Json::array();
  for (const TrustEntry& entry : store->Trust()) {
    trust.push_back({{"fingerprint", entry.fingerprint}, {"name", entry.name}});
  }
  out["trust"] = trust;
  *listing = std::move(out);
  return Status();
}

bool Describe(const Bytes& data, Json* description, std::string* why) {
  std::string signatureWhy;
  if (std::optional<SesSignature> signature = ParseSignature(data, &signatureWhy)) {
    Json out;
    out["kind"] = "signature";
    out["layout"] = LayoutName(signature->layout);
    out["version"] = signature->version;
    out["timeInfo"] = signature->timeInfo.Text();
    out["signTime"] = signature->signTime ? FormatGeneralizedTime(*signature->signTime) : "unreadable";
    out["dataHash"] = Hex(signature->dataHash.bytes);
    out["propertyInfo"] = signature->propertyInfo;
    out["signer"] = DescribeCert(signature->signerCert);
    out["algorithm"] = signature->algorithm;
    out["signature"] = CheckText(CheckSigner(*signature));
    if (signature->timeStamp) out["timeStampBytes"] = signature->timeStamp->size();
    out["extensions"] = DescribeExtensions(signature->extensions);
    out["seal"] = DescribeSeal(signature->seal);
    *description = std::move(out);
    return true;
  }
  std::string sealWhy;
  if (std::optional<SesSeal> seal = ParseSeal(data, &sealWhy)) {
    *description = DescribeSeal(*seal);
    return true;
  }
  X509Ptr cert = ParseCertificate(data);
  if (!cert) {
    BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    if (bio) cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  }
  if (cert) {
    Json out = DescribeCert(CertificateDer(cert.get()));
    out["kind"] = "certificate";
    *description = std::move(out);
    return true;
  }
  if (why != nullptr) *why = "not a seal (" + sealWhy + "), a signed value (" + signatureWhy + ") or a certificate";
  return false;
}

}  // namespace admin
}  // namespace softoes
