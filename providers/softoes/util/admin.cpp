/*
 * Carries out the administrative commands on a SoftOES store: making CA, signer and time-stamping
 * identities, making seals, changing and resetting PINs, managing trusted certificates, and
 * listing, checking and repairing the store. No state is kept between calls, so an operation on an
 * existing store opens it from its directory, for reading or for writing. A change usually checks
 * its arguments first, then opens the store, looks up and unlocks the keys it needs, hands the new
 * data to the store and calls Commit last, so that a failure on the way returns before Commit.
 * Private keys live in memory only as local handles and go to the store encrypted under a PIN,
 * with a further copy for the SO when the store has an SO PIN. Describe stands apart: it needs no
 * store and explains a seal, a signed value or a certificate from its bytes alone.
 */
#include "admin.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "ca_text.h"
#include "zmcli/time_text.h"
#include "zmses/ses.h"

namespace softoes {
namespace admin {

namespace fs = std::filesystem;

namespace {

using NamePtr = std::unique_ptr<X509_NAME, OpenSslFree<X509_NAME_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslFree<BN_free>>;

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// In seconds, because X509_gmtime_adj takes its offset from the present in seconds. A certificate
// made at 12:00:00 becomes valid at 11:50:00.
constexpr long kBackdateSeconds = 10 * 60;

Status Internal(const char* what) { return Failure(SOFTOES_ERR_INTERNAL, what); }

// Builds the extension from OpenSSL's configuration text and appends it to the certificate. The
// context names the issuer and the subject, since "hash" is worked out from the subject's public
// key and "keyid" from the issuer's certificate. X509_add_ext stores its own copy, so the local
// handle still frees the extension. The result is false both for text that does not parse and for
// a failed append.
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
  // The role picks the set of extensions below; it changes neither the names nor the validity.
  // Each failure on the way returns null, and the callers turn that into an internal error.
  const bool ca = role == IdentityRole::kCa;
  X509Ptr cert(X509_new());
  NamePtr name(X509_NAME_new());
  if (!cert || !name) return nullptr;
  // Sixteen random bytes make serial numbers that need no counter in the store and still do not
  // collide in practice.
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // DER integers are signed, and a serial number must not be negative. Clearing the top bit turns
  // a first byte of 0xF3 into 0x73 and leaves 127 random bits.
  serial[0] &= 0x7F;  // positive
  BignumPtr number(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get()))) return nullptr;
  // Extensions are allowed in version 3 certificates only, so the version has to be set for the
  // ones added below.
  if (X509_set_version(cert.get(), X509_VERSION_3) != 1) return nullptr;
  // An empty value counts as success and adds nothing, so a request without an organisation gets a
  // subject of the common name alone. The length -1 lets OpenSSL measure the text, and the
  // position -1 appends the entry, which keeps O before CN.
  auto add = [&](const char* field, const std::string& value) {
    return value.empty() ||
           X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1;
  };
  if (!add("O", request.organisation) || !add("CN", request.commonName)) return nullptr;
  if (X509_set_subject_name(cert.get(), name.get()) != 1) return nullptr;
  // A self-signed certificate carries its own subject as issuer. An issued one must repeat the
  // issuer's subject exactly, because chains are built by comparing these two names. OpenSSL
  // copies the name, so the local one can be freed.
  if (X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name.get()) != 1) {
    return nullptr;
  }
  // The start lies a little in the past, so that a machine whose clock is
  // slightly behind the issuer's already takes the certificate as valid.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds) == nullptr ||
      X509_time_adj_ex(X509_getm_notAfter(cert.get()), request.days, 0, nullptr) == nullptr) {
    return nullptr;
  }
  // The key has to be in place before the extensions are made, because the subject key identifier
  // is a hash of it.
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  X509* authority = issuer != nullptr ? issuer : cert.get();
  // The && chain stops at the first extension that fails. A CA may sign certificates and CRLs but
  // not documents; the other roles may sign data but not issue certificates. Only a TSA gets the
  // extended key usage, marked critical and with no other purpose beside it, which is what
  // verifiers of time-stamps look for.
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
  // Signing comes last because the signature covers all fields set above; a later change to the
  // certificate would make it invalid. X509_sign_ctx returns the length of the signature, so zero
  // and negative values both mean failure.
  MdCtxPtr signer = Sm2SignContext(issuerKey);
  if (!signer || X509_sign_ctx(cert.get(), signer.get()) <= 0) return nullptr;
  return cert;
}

// Checks what can be judged without the store, so a malformed request fails before the directory
// is touched. The PIN is held here against the default options; OpenForNewPin repeats the test
// with the options of the store itself.
Status CheckRequest(const CertRequest& request) {
  if (!Store::IsValidId(request.id)) {
    return Failure(SOFTOES_ERR_ARGUMENT,
                   "\"" + request.id + "\" is not an ID: give 1 to 64 letters, digits, '.', '_' or '-'");
  }
  if (request.commonName.empty()) return Failure(SOFTOES_ERR_ARGUMENT, "a common name is needed");
  if (request.days < 1 || request.days > 36500) return Failure(SOFTOES_ERR_ARGUMENT, "days lie in 1..36500");
  return CheckNewPin(request.pin, StoreOptions());
}

// The key under its PIN and, when the store has an SO PIN, a copy for the SO.
Status ProtectKey(const Store& store, EVP_PKEY* key, std::string_view pin, Bytes* pem, Bytes* escrow) {
  // With no SO PIN in the store, escrow stays empty and the call still succeeds. An empty escrow
  // therefore means that there is no copy for the SO, and SetPin relies on that.
  Status status = EncryptKey(key, pin, store.Options(), pem);
  if (status.ok() && store.So() != nullptr) status = EscrowKey(key, *store.So(), escrow);
  return status;
}

// The last step for each new identity, whatever its role. The key is encrypted before the store
// hears of the identity, and Commit is reached only when AddIdentity has succeeded.
Status StoreIdentity(Store& store, const CertRequest& request, IdentityRole role, EVP_PKEY* key, X509* cert) {
  Bytes pem;
  Bytes escrow;
  Status status = ProtectKey(store, key, request.pin, &pem, &escrow);
  if (!status.ok()) return status;
  IdentityEntry entry;
  entry.id = request.id;
  entry.role = role;
  // The display name comes from the finished certificate rather than from the request, so the
  // index and the certificate agree.
  entry.name = CertificateName(cert);
  status = store.AddIdentity(entry, CertificateDer(cert), pem, escrow);
  return status.ok() ? store.Commit() : status;
}

Status OpenForWrite(const fs::path& dir, std::unique_ptr<Store>* store) {
  return Store::Open(dir, Store::Access::kWrite, store);
}

// The store opened for a change that sets `newPin`, which passes the PIN
// rules of every store before it is opened and this store's after.
Status OpenForNewPin(const fs::path& dir, std::string_view newPin, std::unique_ptr<Store>* store) {
  // The order matters: a PIN that breaks the default rules is refused without opening the store,
  // and the store's own rules can be read only once it is open. On failure the caller must not use
  // the store pointer, which may or may not be set.
  Status status = CheckNewPin(newPin, StoreOptions());
  if (status.ok()) status = OpenForWrite(dir, store);
  if (status.ok()) status = CheckNewPin(newPin, (*store)->Options());
  return status;
}

// The store opened for a new identity the request describes.
Status OpenForNewIdentity(const fs::path& dir, const CertRequest& request, std::unique_ptr<Store>* store) {
  Status status = CheckRequest(request);
  if (status.ok()) status = OpenForNewPin(dir, request.pin, store);
  // An ID that is taken is refused here, before any key is generated or any issuer's PIN is tried.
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

// Whether the identity's key file holds its key in the clear.
Status KeyInTheClear(const Store& store, const IdentityEntry& identity, bool* unencrypted) {
  Bytes pem;
  Status status = store.ReadFile(identity.keyFile, &pem);
  *unencrypted = status.ok() && IsUnencryptedKey(pem);
  // The buffer may hold a private key in the clear, so it is wiped before its memory is released,
  // whatever the outcome.
  OPENSSL_cleanse(pem.data(), pem.size());
  return status;
}

// A key kept in the clear, which must belong to the identity's certificate.
Status OpenKeyInTheClear(const Store& store, const IdentityEntry& identity, PkeyPtr* key) {
  Bytes pem;
  Bytes certDer;
  Status status = store.ReadFile(identity.keyFile, &pem);
  if (status.ok()) status = store.ReadFile(identity.certFile, &certDer);
  if (!status.ok()) return status;
  // The BIO reads from pem in place and makes no copy, so pem must stay untouched until the key
  // has been parsed; only then may it be wiped.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // A callback that gives no pass phrase: nothing is ever asked on the terminal.
  PkeyPtr opened(bio ? PEM_read_bio_PrivateKey(
                           bio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                     : nullptr);
  OPENSSL_cleanse(pem.data(), pem.size());
  // A file that does not parse and a key of another kind than SM2 are reported alike, as a damaged
  // key.
  if (!opened || !IsSm2Key(opened.get())) return Failure(SOFTOES_ERR_KEY_DAMAGED, identity.id);
  X509Ptr cert = ParseCertificate(certDer);
  if (!cert) return Failure(SOFTOES_ERR_CERT_DAMAGED, identity.id);
  // EVP_PKEY_eq gives 1 for equal keys, 0 for different ones and negative values when they cannot
  // be compared, so anything but 1 has to count as a mismatch.
  if (EVP_PKEY_eq(X509_get0_pubkey(cert.get()), opened.get()) != 1) {
    return Failure(SOFTOES_ERR_KEY_MISMATCH, identity.id);
  }
  *key = std::move(opened);
  return Status();
}

// A name a process environment can hold on every system.
bool IsEnvironmentName(const std::string& name) {
  // The test for an empty name comes first, so that name[0] is a real character. A leading digit
  // is refused: "TSA_PIN" passes, "1PIN" does not.
  if (name.empty() || name.size() > 128 || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    // The ranges are spelled out instead of using isalnum, whose answer depends on the locale.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Sixteen random bytes become 32 hexadecimal digits. An empty string signals that no random bytes
// were to be had, and the caller must test for it before using the ID.
std::string RandomSealId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
  return Hex(Bytes(bytes, bytes + sizeof bytes));
}

// The end of a stored certificate's validity; null when the file does not
// read (the store's problems then say why).
Json NotAfter(const Store& store, const std::string& certFile) {
  Bytes der;
  if (!store.ReadFile(certFile, &der).ok()) return nullptr;
  X509Ptr cert = ParseCertificate(der);
  // A certificate that does not decode and an end date that does not convert both end as JSON
  // null, so a listing goes on past a bad file.
  std::optional<std::string> end = cert ? zmcli::IsoUtc(X509_get0_notAfter(cert.get())) : std::nullopt;
  return end ? Json(*end) : Json(nullptr);
}

// A certificate that does not decode is described by an "error" entry and its size instead of
// failing the call, so one bad certificate does not hide the rest of a seal or signature. A reader
// of the result has to look for "error" before expecting the other entries.
Json DescribeCert(const Bytes& der) {
  Json out;
  X509Ptr cert = ParseCertificate(der);
  if (!cert) {
    out["error"] = "does not decode as a certificate";
    out["bytes"] = der.size();
    return out;
  }
  out["name"] = CertificateName(cert.get());
  // Given no buffer, OpenSSL allocates the text itself, so it has to be released with
  // OPENSSL_free; that call accepts null, which covers a failed allocation.
  char* issuer = X509_NAME_oneline(X509_get_issuer_name(cert.get()), nullptr, 0);
  out["issuer"] = issuer != nullptr ? issuer : "";
  OPENSSL_free(issuer);
  out["notBefore"] = zmcli::IsoUtc(X509_get0_notBefore(cert.get())).value_or("unreadable");
  out["notAfter"] = zmcli::IsoUtc(X509_get0_notAfter(cert.get())).value_or("unreadable");
  out["sm2"] = HasSm2Key(cert.get());
  out["fingerprint"] = Fingerprint(cert.get());
  return out;
}

// A time that could not be interpreted has no epoch; its raw text is shown instead, so the reader
// still sees what the data holds.
std::string TimeText(const SesTime& time) {
  return time.epoch ? zmcli::IsoUtc(*time.epoch) : "unreadable (" + time.text + ")";
}

// Only kOk reads as "ok"; any other state is shown as a failure with its reason.
std::string CheckText(const CheckOutcome& outcome) {
  return outcome.state == CheckState::kOk ? "ok" : "fail (" + outcome.reason + ")";
}

// Only the size of each value is given, not its content. A critical field of zero or less shows as
// false.
Json DescribeExtensions(const std::vector<SesExtension>& extensions) {
  Json list = Json::array();
  for (const SesExtension& e : extensions) {
    list.push_back({{"oid", e.oid}, {"critical", e.critical > 0}, {"bytes", e.value.size()}});
  }
  return list;
}

// Some entries appear only when the seal has them: certListType when it is set, signerDigests when
// there is at least one. "signers" is there even when empty. The maker's signature is checked anew
// here, and a failed check becomes text in the description, not an error.
Json DescribeSeal(const SesSeal& seal) {
  Json out;
  out["kind"] = "seal";
  out["layout"] = LayoutName(seal.layout);
  out["header"] = seal.headerId;
  out["version"] = seal.version;
  out["vendorId"] = seal.vendorId;
  out["esId"] = seal.esId;
  out["type"] = zmses::SealTypeName(seal.type);
  out["typeNumber"] = seal.type;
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

// The PIN is measured against the options the new store will have, before anything is created. The
// prefix tells the user which PIN was refused.
Status Init(const fs::path& dir, const StoreOptions& options, std::string_view soPin) {
  Status status = CheckNewPin(soPin, options);
  if (!status.ok()) return Failure(status.code, "the SO PIN: " + status.detail);
  return Store::Create(dir, options, soPin);
}

// The new key signs its own certificate, which is why no issuer is named and no second PIN is
// asked for.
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
                  std::string_view issuerPin, IdentityRole role) {
  std::unique_ptr<Store> store;
  Status status = OpenForNewIdentity(dir, request, &store);
  if (!status.ok()) return status;
  Bytes issuerDer;
  // The issuer is looked up before its PIN is tried, so a mistyped issuer ID is reported as not
  // found and not as a PIN problem.
  status = IdentityCert(*store, issuerId, &issuerDer);
  if (!status.ok()) return status;
  PkeyPtr issuerKey;
  // Two PINs are in play: issuerPin opens the CA's key for signing, while request.pin will protect
  // the new key in StoreIdentity.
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
                std::string_view issuerPin) {
  return MakeIssued(dir, request, issuerId, issuerPin, IdentityRole::kSigner);
}

Status MakeTsa(const fs::path& dir, const CertRequest& request, const std::string& issuerId,
               std::string_view issuerPin) {
  return MakeIssued(dir, request, issuerId, issuerPin, IdentityRole::kTsa);
}

// Three forms are accepted: a TSA of the store with the variable that names its PIN, a URL alone,
// or neither with onSign false, which leaves the store without a TSA. The hash and the timeout
// must be valid in each form. The tests of the settings alone come before the store is opened.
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
  if (!settings.identity.empty() && settings.pinEnv.empty()) {
    return Failure(SOFTOES_ERR_ARGUMENT,
                   "a TSA of the store needs --pin-env NAME: the environment variable of the component's process "
                   "that holds its PIN");
  }
  if (!settings.pinEnv.empty() && settings.identity.empty()) {
    return Failure(SOFTOES_ERR_ARGUMENT, "--pin-env is for a TSA of the store (--identity)");
  }
  // The value is not repeated: it might be a PIN given by mistake.
  if (!settings.pinEnv.empty() && !IsEnvironmentName(settings.pinEnv)) {
    return Failure(SOFTOES_ERR_ARGUMENT,
                   "--pin-env takes the name of an environment variable: 1 to 128 letters, digits or '_', not "
                   "starting with a digit");
  }
  if (settings.hash != "sm3" && settings.hash != "sha256") return Failure(SOFTOES_ERR_ARGUMENT, "hash: sm3 or sha256");
  if (settings.timeoutSeconds < 1 || settings.timeoutSeconds > 600) {
    return Failure(SOFTOES_ERR_ARGUMENT, "the timeout lies in 1..600 seconds");
  }
  std::unique_ptr<Store> store;
  Status status = OpenForWrite(dir, &store);
  if (!status.ok()) return status;
  if (!settings.identity.empty()) {
    // The identity must exist, have the TSA role and keep its key encrypted; the three tests are
    // made in that order, and each has its own error code.
    const IdentityEntry* identity = store->FindIdentity(settings.identity);
    if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, settings.identity);
    if (identity->role != IdentityRole::kTsa) {
      return Failure(SOFTOES_ERR_NO_TSA, settings.identity + " is not a time-stamping authority (make-tsa)");
    }
    // The component would refuse it: said now, with how to mend it.
    bool unencrypted = false;
    status = KeyInTheClear(*store, *identity, &unencrypted);
    if (status.ok() && unencrypted) status = Failure(SOFTOES_ERR_KEY_UNENCRYPTED, settings.identity);
    if (!status.ok()) return status;
  }
  status = store->SetTimeStamp(settings);
  return status.ok() ? store->Commit() : status;
}

// Everything that can be checked or filled in without the store is done first; then come the
// certificates, the maker's key and the signature. The request is refused as a whole if one signer
// is unknown.
Status MakeSeal(const fs::path& dir, const SealRequest& request, std::string* esId) {
  if (request.name.empty()) return Failure(SOFTOES_ERR_ARGUMENT, "a seal name is needed");
  if (request.type < 1 || request.type > 255) return Failure(SOFTOES_ERR_ARGUMENT, "the seal type lies in 1..255");
  // Equal times are refused as well, since such a seal would have no period of validity.
  if (request.validEnd <= request.validStart)
    return Failure(SOFTOES_ERR_ARGUMENT, "the validity ends before it starts");
  if (request.widthMm < 1 || request.widthMm > 1000 || request.heightMm < 1 || request.heightMm > 1000) {
    return Failure(SOFTOES_ERR_ARGUMENT, "the picture's size lies in 1..1000 mm");
  }
  if (request.signerIds.empty()) return Failure(SOFTOES_ERR_ARGUMENT, "at least one signer is needed");
  std::string pictureType;
  // The type written into the seal comes from the picture's bytes, not from the caller.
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
  // All three dates go through the conversion for the chosen layout, and one that the layout
  // cannot hold fails the request. That includes the creation date, which is the present moment.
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
  // The certificates enter the seal in the order of signerIds. They are the stored ones, so a
  // signer's later replacement would not reach a seal already made.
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
  // Signing has to follow every assignment to the seal's fields. It also yields the encoded seal
  // in seal.der, which is what the store receives below.
  if (!SignSeal(seal, makerKey.get(), &why)) return Internal("cannot sign the seal");
  SealEntry entry;
  entry.id = seal.esId;
  entry.name = seal.name;
  entry.layout = LayoutName(seal.layout);
  status = store->AddSeal(entry, seal.der);
  if (status.ok()) status = store->Commit();
  // The ID is handed out only after the commit, so a caller never gets the ID of a seal that was
  // not stored.
  if (status.ok() && esId != nullptr) *esId = seal.esId;
  return status;
}

// Replaces the PIN by opening the key and encrypting the same key again, so the certificate stays
// as it is. For a key kept in the clear, oldPin is ignored.
Status SetPin(const fs::path& dir, const std::string& id, std::string_view oldPin, std::string_view newPin) {
  std::unique_ptr<Store> store;
  Status status = OpenForNewPin(dir, newPin, &store);
  if (!status.ok()) return status;
  const IdentityEntry* identity = store->FindIdentity(id);
  if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
  // A key kept in the clear has no PIN to ask for; it gets its first.
  bool unencrypted = false;
  status = KeyInTheClear(*store, *identity, &unencrypted);
  if (!status.ok()) return status;
  PkeyPtr key;
  status = unencrypted ? OpenKeyInTheClear(*store, *identity, &key) : UnlockIdentity(*store, id, oldPin, &key);
  if (!status.ok()) return status;
  Bytes pem;
  Bytes escrow;
  // ProtectKey makes a fresh copy for the SO whenever the store has an SO PIN. It is stored below
  // only if the identity has none yet; otherwise the existing copy stays, which holds the same
  // private key.
  status = ProtectKey(*store, key.get(), newPin, &pem, &escrow);
  if (status.ok()) status = store->ReplaceKey(id, pem);
  // A key made before the store had an SO PIN gets its copy for the SO now.
  if (status.ok() && !escrow.empty() && store->FindIdentity(id)->escrowFile.empty()) {
    status = store->SetEscrow(id, escrow);
  }
  return status.ok() ? store->Commit() : status;
}

// Sets a new PIN without the old one: the SO PIN opens the recovery key, the recovery key opens
// the identity's escrowed copy, and that copy is encrypted under newPin. An identity without an
// escrowed copy cannot be helped this way.
Status ResetPin(const fs::path& dir, const std::string& id, std::string_view soPin, std::string_view newPin) {
  std::unique_ptr<Store> store;
  Status status = OpenForNewPin(dir, newPin, &store);
  if (!status.ok()) return status;
  const IdentityEntry* identity = store->FindIdentity(id);
  if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
  PkeyPtr recovery;
  // The SO PIN is tested before the escrow file is looked at, so only a holder of it learns from
  // this call whether the key is recoverable.
  status = UnlockSo(*store, soPin, &recovery);
  if (!status.ok()) return status;
  if (identity->escrowFile.empty()) return Failure(SOFTOES_ERR_KEY_NOT_RECOVERABLE, id);
  Bytes escrow;
  Bytes certDer;
  status = store->ReadFile(identity->escrowFile, &escrow);
  if (status.ok()) status = store->ReadFile(identity->certFile, &certDer);
  if (!status.ok()) return status;
  PkeyPtr key;
  status = RecoverKey(recovery.get(), escrow, &key);
  if (!status.ok()) return Failure(status.code, id + ": " + status.detail);
  X509Ptr cert = ParseCertificate(certDer);
  if (!cert) return Failure(SOFTOES_ERR_CERT_DAMAGED, id);
  // The recovered key must fit the identity's certificate. Without this test, an escrow file
  // belonging to another key would replace the right key with one whose signatures do not verify.
  if (EVP_PKEY_eq(X509_get0_pubkey(cert.get()), key.get()) != 1) return Failure(SOFTOES_ERR_KEY_MISMATCH, id);
  Bytes pem;
  // EncryptKey is enough here, not ProtectKey: the private key has not changed, so the SO's copy
  // of it stays good.
  status = EncryptKey(key.get(), newPin, store->Options(), &pem);
  if (status.ok()) status = store->ReplaceKey(id, pem);
  // The wrong tries counted against the old PIN say nothing about the new one, so the count starts
  // again at zero.
  if (status.ok()) status = store->SetFailures(id, 0);
  return status.ok() ? store->Commit() : status;
}

// Clears the count of wrong PINs and leaves the PIN itself alone, for a user who still knows it.
// The recovery key is opened only as proof of the SO PIN and is not used further.
Status Unlock(const fs::path& dir, const std::string& id, std::string_view soPin) {
  std::unique_ptr<Store> store;
  Status status = OpenForWrite(dir, &store);
  if (!status.ok()) return status;
  if (store->FindIdentity(id) == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
  PkeyPtr recovery;
  status = UnlockSo(*store, soPin, &recovery);
  if (status.ok()) status = store->SetFailures(id, 0);
  return status.ok() ? store->Commit() : status;
}

Status HasUnencryptedKey(const fs::path& dir, const std::string& id, bool* unencrypted) {
  std::unique_ptr<Store> store;
  Status status = Store::Open(dir, Store::Access::kRead, &store);
  if (!status.ok()) return status;
  const IdentityEntry* identity = store->FindIdentity(id);
  if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
  return KeyInTheClear(*store, *identity, unencrypted);
}

// The result is written only when the store could be opened; on failure the caller's value stays
// as it was.
Status HasSoPin(const fs::path& dir, bool* has) {
  std::unique_ptr<Store> store;
  Status status = Store::Open(dir, Store::Access::kRead, &store);
  if (status.ok()) *has = store->So() != nullptr;
  return status;
}

// For a store without an SO PIN, currentSoPin is ignored and a new recovery key is made.
// Identities that already exist get no copy for the SO from this call; each gets one at its next
// SetPin.
Status SetSoPin(const fs::path& dir, std::string_view currentSoPin, std::string_view newSoPin) {
  std::unique_ptr<Store> store;
  Status status = OpenForWrite(dir, &store);
  if (!status.ok()) return status;
  status = CheckNewPin(newSoPin, store->Options());
  if (!status.ok()) return Failure(status.code, "the new SO PIN: " + status.detail);
  SoEntry so;
  if (store->So() == nullptr) {
    status = MakeSo(newSoPin, store->Options(), &so);
  } else {
    // The same recovery key under the new PIN: the keys' copies stay valid.
    PkeyPtr recovery;
    status = UnlockSo(*store, currentSoPin, &recovery);
    Bytes pem;
    if (status.ok()) status = EncryptKey(recovery.get(), newSoPin, store->Options(), &pem);
    // If the unlocking or the encryption failed, pem may be empty here. That does no harm, because
    // SetSo is called only while the status is good.
    so.keyPem.assign(pem.begin(), pem.end());
    so.publicKey = store->So()->publicKey;
  }
  if (status.ok()) status = store->SetSo(so);
  return status.ok() ? store->Commit() : status;
}

// DER is tried first, then PEM, and the store receives DER in both cases. allowLeaf lifts only the
// demand for a CA certificate; an SM2 key is required regardless. All tests of the certificate
// come before the store is opened.
Status TrustAdd(const fs::path& dir, const Bytes& certificate, std::string* fingerprint, bool allowLeaf) {
  X509Ptr cert = ParseCertificate(certificate);
  if (!cert) {
    BioPtr bio(BIO_new_mem_buf(certificate.data(), static_cast<int>(certificate.size())));
    if (bio) cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  }
  if (!cert) return Failure(SOFTOES_ERR_CERT_DAMAGED, "neither a DER nor a PEM certificate");
  if (!HasSm2Key(cert.get())) return Failure(SOFTOES_ERR_CERT_NOT_SM2);
  // EXFLAG_CA: basicConstraints with CA true, nothing weaker.
  if (!allowLeaf && (X509_get_extension_flags(cert.get()) & EXFLAG_CA) == 0) {
    return Failure(SOFTOES_ERR_CERT_NOT_CA, CertificateName(cert.get()));
  }
  std::unique_ptr<Store> store;
  Status status = OpenForWrite(dir, &store);
  if (!status.ok()) return status;
  TrustEntry entry;
  entry.fingerprint = Fingerprint(cert.get());
  entry.name = CertificateName(cert.get());
  status = store->AddTrust(entry, CertificateDer(cert.get()));
  if (status.ok()) status = store->Commit();
  // Written after the commit, so a returned fingerprint belongs to an entry that is stored.
  if (status.ok() && fingerprint != nullptr) *fingerprint = entry.fingerprint;
  return status;
}

Status TrustAddIdentity(const fs::path& dir, const std::string& id, std::string* fingerprint, bool allowLeaf) {
  Bytes der;
  {
    // The inner block ends the life of the read-only store before TrustAdd opens the same
    // directory for writing; the two are never open together.
    std::unique_ptr<Store> store;
    Status status = Store::Open(dir, Store::Access::kRead, &store);
    if (status.ok()) status = IdentityCert(*store, id, &der);
    if (!status.ok()) return status;
  }
  return TrustAdd(dir, der, fingerprint, allowLeaf);
}

Status TrustRemove(const fs::path& dir, const std::string& fingerprint) {
  std::unique_ptr<Store> store;
  Status status = OpenForWrite(dir, &store);
  if (status.ok()) status = store->RemoveTrust(fingerprint);
  return status.ok() ? store->Commit() : status;
}

Status ExportCert(const fs::path& dir, const std::string& id, bool pem, Bytes* out, std::string* fingerprint) {
  std::unique_ptr<Store> store;
  Status status = Store::Open(dir, Store::Access::kRead, &store);
  Bytes der;
  if (status.ok()) status = IdentityCert(*store, id, &der);
  if (!status.ok()) return status;
  // The certificate is parsed even when DER is wanted, for the fingerprint and so that a damaged
  // file is reported rather than exported.
  X509Ptr cert = ParseCertificate(der);
  if (!cert) return Failure(SOFTOES_ERR_CERT_DAMAGED, id);
  if (fingerprint != nullptr) *fingerprint = Fingerprint(cert.get());
  if (!pem) {
    *out = std::move(der);
    return Status();
  }
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1) return Internal("cannot write the certificate as PEM");
  const char* data = nullptr;
  // The pointer leads into memory owned by the BIO, so the bytes are copied out before the BIO is
  // freed at the end of the function.
  const long length = BIO_get_mem_data(bio.get(), &data);
  out->assign(data, data + length);
  return Status();
}

// Builds the whole listing in a local value and hands it over near the end. An earlier failure
// leaves the caller's value alone, while a damaged store gives both a listing and an error, so the
// caller can show the one beside the other.
Status List(const fs::path& dir, Json* listing) {
  std::unique_ptr<Store> store;
  Status status = Store::Open(dir, Store::Access::kRead, &store);
  if (!status.ok()) return status;
  Json out;
  out["store"] = store->Dir().u8string();
  out["maxPinTries"] = store->Options().maxPinTries;
  out["minPinLength"] = store->Options().minPinLength;
  // Having no SO PIN is tested first, since the question whether it is locked makes sense only
  // when there is one.
  out["soPin"] = store->So() == nullptr ? "none (give the store one with softoes-util set-so-pin)"
                 : store->IsSoLocked()  ? "locked"
                                        : "set";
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
                          {"notAfter", NotAfter(*store, identity.certFile)},
                          {"wrongPins", identity.failures},
                          {"locked", store->IsLocked(identity)},
                          {"resettable", !identity.escrowFile.empty()}});
  }
  out["identities"] = identities;
  const TimeStampSettings& stamp = store->Options().timeStamp;
  // The timeStamp entry is left out when neither a TSA of the store nor a URL is set. Since
  // SetTimeStamp refuses both at once, "tsa" can hold either without doubt.
  if (!stamp.identity.empty() || !stamp.url.empty()) {
    out["timeStamp"] = {
        {"tsa", stamp.identity.empty() ? stamp.url : stamp.identity}, {"hash", stamp.hash}, {"onSign", stamp.onSign}};
    if (!stamp.pinEnv.empty()) out["timeStamp"]["pinEnv"] = stamp.pinEnv;
  }
  Json trust = Json::array();
  for (const TrustEntry& entry : store->Trust()) {
    trust.push_back(
        {{"fingerprint", entry.fingerprint}, {"name", entry.name}, {"notAfter", NotAfter(*store, entry.file)}});
  }
  out["trust"] = trust;
  StoreReport report;
  status = store->Inspect(&report);
  if (!status.ok()) return status;
  if (!report.problems.empty()) {
    Json problems = Json::array();
    for (const StoreProblem& problem : report.problems) problems.push_back(problem.Text());
    out["problems"] = problems;
  }
  *listing = std::move(out);
  // Only problems that count as damage make the listing fail; lesser ones just appear under
  // "problems". The texts are joined as "first; second", with no separator before the first.
  if (report.Damaged()) {
    std::string damage;
    for (const StoreProblem& problem : report.problems) {
      if (problem.Damages()) damage += (damage.empty() ? "" : "; ") + problem.Text();
    }
    return Failure(SOFTOES_ERR_STORE_INCONSISTENT, damage);
  }
  return Status();
}

namespace {

Json ProblemsJson(const StoreReport& report) {
  Json problems = Json::array();
  for (const StoreProblem& problem : report.problems) {
    problems.push_back({{"file", problem.file}, {"problem", problem.KindName()}, {"text", problem.Text()}});
  }
  return problems;
}

// A key file as it is on disk, whatever the index says of it.
bool ReadRaw(const fs::path& file, Bytes* out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

// Stricter than List: a single problem of any kind gives an error, even one that is not damage.
// The report is filled in before that, so it is there to read together with the error.
Status Check(const fs::path& dir, Json* report) {
  std::unique_ptr<Store> store;
  Status status = Store::Open(dir, Store::Access::kRead, &store);
  if (!status.ok()) return status;
  StoreReport found;
  status = store->Inspect(&found);
  if (!status.ok()) return status;
  Json out;
  out["store"] = store->Dir().u8string();
  out["version"] = store->Version();
  out["problems"] = ProblemsJson(found);
  *report = std::move(out);
  if (found.problems.empty()) return Status();
  return Failure(SOFTOES_ERR_STORE_INCONSISTENT, CA_CountText(found.problems.size(), "problem", "problems"));
}

// Removes leftovers and, when adoptKeyId is given, accepts that identity's key file as it now lies
// on disk. The adoption is for a file that differs from what the index expects, so the file has to
// prove itself: the PIN must open it, and the key must match the certificate.
Status Repair(const fs::path& dir, const std::string& adoptKeyId, std::string_view pin, Json* report) {
  std::unique_ptr<Store> store;
  Status status = OpenForWrite(dir, &store);
  if (!status.ok()) return status;
  std::vector<std::string> removed = store->Cleaned();
  status = store->RemoveLeftovers(&removed);
  if (status.ok() && !adoptKeyId.empty()) {
    const IdentityEntry* identity = store->FindIdentity(adoptKeyId);
    if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, adoptKeyId);
    Bytes pem;
    Bytes certDer;
    // Read directly and not through the store, so that a file at odds with the index can still be
    // examined. The certificate below does go through the store, because it is the yardstick for
    // the key.
    if (!ReadRaw(dir / fs::u8path(identity->keyFile), &pem)) {
      return Failure(SOFTOES_ERR_STORE_IO, identity->keyFile);
    }
    status = store->ReadFile(identity->certFile, &certDer);
    PkeyPtr key;
    if (status.ok()) status = DecryptKey(pem, pin, &key);
    if (!status.ok()) return Failure(status.code, adoptKeyId + ": " + status.detail);
    X509Ptr cert = ParseCertificate(certDer);
    if (!cert || EVP_PKEY_eq(X509_get0_pubkey(cert.get()), key.get()) != 1) {
      return Failure(SOFTOES_ERR_KEY_MISMATCH, adoptKeyId);
    }
    // Reached only after the key has matched the certificate; in the other order, the index could
    // be made to vouch for a foreign key.
    status = store->AdoptFile(identity->keyFile);
    if (status.ok()) status = store->Commit();
  }
  if (!status.ok()) return status;
  StoreReport left;
  // The inspection follows the changes, so the report names only what is still wrong. As in Check,
  // the report is handed over even when problems remain and the call returns an error.
  status = store->Inspect(&left);
  if (!status.ok()) return status;
  Json out;
  out["store"] = store->Dir().u8string();
  out["removed"] = removed;
  out["problems"] = ProblemsJson(left);
  *report = std::move(out);
  if (left.problems.empty()) return Status();
  return Failure(SOFTOES_ERR_STORE_INCONSISTENT,
                 CA_CountText(left.problems.size(), "problem", "problems") + " left that repair cannot mend");
}

std::vector<std::string> AccessWarnings(const fs::path& dir) {
  std::unique_ptr<Store> store;
  // A store that cannot be opened gives an empty list, so an empty result does not prove that the
  // store is in order.
  if (!Store::Open(dir, Store::Access::kRead, &store).ok()) return {};
  std::vector<std::string> warnings = store->AccessWarnings();
  if (store->So() == nullptr) {
    warnings.push_back(
        "the store has no SO PIN, so no key of it can be unlocked or reset; give it one with softoes-util set-so-pin");
  }
  return warnings;
}

// Tries a signed value, then a seal, then a certificate in DER and at last in PEM, and describes
// the first that parses. The reasons of the first two attempts are kept, so that a failure can
// tell why the data is neither. True means that the data was recognised, not that its signatures
// hold; those results are in the description.
bool Describe(const Bytes& data, Json* description, std::string* why) {
  std::string signatureWhy;
  if (std::optional<SesSignature> signature = ParseSignature(data, &signatureWhy)) {
    Json out;
    out["kind"] = "signature";
    out["layout"] = LayoutName(signature->layout);
    out["version"] = signature->version;
    out["timeInfo"] = signature->timeInfo.Text();
    out["signTime"] = signature->signTime ? zmcli::IsoUtc(*signature->signTime) : "unreadable";
    out["dataHash"] = Hex(signature->dataHash.bytes);
    out["propertyInfo"] = signature->propertyInfo;
    out["signer"] = DescribeCert(signature->signerCert);
    out["algorithm"] = signature->algorithm;
    out["signature"] = CheckText(CheckSigner(*signature));
    // Present only when the signature carries a time-stamp; the token is measured here, not
    // checked.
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
    // Encoding the parsed certificate as DER again lets PEM input share DescribeCert with the
    // certificates inside seals.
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
