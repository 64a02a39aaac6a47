/*
 * Carries out the operations of the seal component: it finds seals and identities in the store,
 * unlocks keys with a PIN, signs, stamps and verifies. Reads go through a StoreCache::Use, while
 * unlocking a key opens the store itself with write access. A signing call that lacks its key
 * notes the identity in the session and answers SOFTOES_NEED_PIN; Login then puts the key in the
 * session and the caller signs again. The session also carries the announced time, the kept
 * signature and the detail texts that ErrMessage tells later. Its mutex has to be held by the
 * caller, whereas Component's own mutex guards the session table and the configured store path.
 */
#include "component.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>

#include "ca_text.h"
#include "http_post.h"
#include "oes/oes_api.h"
#include "outputs.h"
#include "zmses/signed_data.h"
#include "zmses/signed_value.h"

namespace softoes {
namespace component {

namespace {

// How long a time answered by GetSignDateTime stays the time of the next Sign.
constexpr auto kAnnouncedTimeLife = std::chrono::minutes(10);

// Wall-clock seconds since the epoch, the unit in which validity dates and signing times are
// compared here.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// softoes' code for the first check that did not pass: the data codes for a
// value the checks cannot read, else the code of the check itself.
unsigned long VerifyCode(const VerifyReport& report) {
  // FirstStopped gives an index into the checks, negative when none stopped. The cause is looked
  // at first; kDoesNotHold and kNone fall through to the table, where index 2, for example, gives
  // SOFTOES_VERIFY_SIGNER_NOT_IN_SEAL.
  const int first = report.FirstStopped();
  if (first < 0) return SOFTOES_OK;
  switch (report.checks[first].cause) {
    case CheckCause::kForeignAlgorithm:
      return SOFTOES_ERR_FOREIGN_ALGORITHM;
    case CheckCause::kCertificateDamaged:
      return SOFTOES_ERR_CERT_DAMAGED;
    case CheckCause::kCertificateNotSm2:
      return SOFTOES_ERR_CERT_NOT_SM2;
    case CheckCause::kSignTimeUnreadable:
      return SOFTOES_ERR_SIGN_TIME;
    case CheckCause::kInternal:
      return SOFTOES_ERR_INTERNAL;
    case CheckCause::kDoesNotHold:
    case CheckCause::kNone:
      break;
  }
  // Indexed by the position of the check in the report, so the codes must stand in the order of
  // the checks. The assertion below catches a wrong count but not a wrong order.
  static constexpr unsigned long kCheckCodes[] = {
      SOFTOES_VERIFY_DATA_HASH,      SOFTOES_VERIFY_SIGNATURE,     SOFTOES_VERIFY_SIGNER_NOT_IN_SEAL,
      SOFTOES_VERIFY_SEAL_SIGNATURE, SOFTOES_VERIFY_SEAL_VALIDITY, SOFTOES_VERIFY_CERT_VALIDITY,
      SOFTOES_VERIFY_CHAIN,          SOFTOES_VERIFY_TIME_STAMP};
  static_assert(sizeof kCheckCodes / sizeof kCheckCodes[0] == VerifyReport::kChecks, "one code per check");
  return kCheckCodes[first];
}

// The detail of a Verify that stopped before its checks: `signatureFails`
// when the signed value itself is at fault, else nothing was checked.
std::string StoppedDetail(bool signatureFails, const std::string& reason) {
  // SetReported fills in the general state first and the signature's entry is then overwritten. In
  // the other order the failure and its reason would be lost under "not reached".
  VerifyDetail detail;
  detail.SetReported(DetailState::kNotChecked, signatureFails ? "not reached" : reason);
  if (signatureFails) detail.Set(DetailCheck::kSignature, DetailState::kFail, reason);
  return detail.Format();
}

// A date that could be read is written in one common form; one that could not is shown as the seal
// has it.
std::string DateText(const SesTime& time) {
  return time.epoch ? FormatGeneralizedTime(*time.epoch) : time.text;
}

// Each certificate becomes one OCTET STRING inside a SEQUENCE: a single entry of 3 bytes gives 30
// 05 04 03 and then the bytes, and an empty list gives 30 00.
Bytes CertListDer(const std::vector<Bytes>& certs) {
  // SEQUENCE OF OCTET STRING, the form of the seal's own list.
  STACK_OF(ASN1_TYPE)* list = sk_ASN1_TYPE_new_null();
  Bytes der;
  if (list == nullptr) return der;
  for (const Bytes& cert : certs) {
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    ASN1_TYPE* any = ASN1_TYPE_new();
    // Until ASN1_TYPE_set below, the string and its wrapper are owned separately, so both are
    // freed here; the free functions accept null, whichever of the two is missing.
    if (value == nullptr || any == nullptr ||
        ASN1_OCTET_STRING_set(value, cert.data(), static_cast<int>(cert.size())) != 1) {
      ASN1_OCTET_STRING_free(value);
      ASN1_TYPE_free(any);
      break;
    }
    // The wrapper owns the string from here on. Freeing both after a failed push would free the
    // string twice.
    ASN1_TYPE_set(any, V_ASN1_OCTET_STRING, value);
    if (sk_ASN1_TYPE_push(list, any) <= 0) {
      ASN1_TYPE_free(any);
      break;
    }
  }
  unsigned char* out = nullptr;
  // With `out` null, OpenSSL allocates the buffer itself, hence the OPENSSL_free after the copy.
  const int length = i2d_ASN1_SEQUENCE_ANY(list, &out);
  if (length > 0) der.assign(out, out + length);
  OPENSSL_free(out);
  sk_ASN1_TYPE_pop_free(list, ASN1_TYPE_free);
  return der;
}

// Random bytes for serial numbers and nonces; empty when none can be had.
Bytes RandomBytes(std::size_t count) {
  Bytes bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) return {};
  // The mask clears the top bit, so that the number is not negative as a DER INTEGER, and the
  // lowest bit is set so that the first byte is never zero: 0x80 becomes 0x01 and 0xFF becomes
  // 0x7F.
  bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7F) | 0x01);  // positive, no leading zero
  return bytes;
}

// "ID1\0Name1\0ID2\0Name2\0\0": the seal and certificate lists.
std::string ListText(const std::vector<std::pair<std::string, std::string>>& entries) {
  // One entry "S1" with the name "Seal" takes 2+1+4+1 bytes and the closing zero, 9 in all. No
  // entries give a single zero byte.
  std::string list;
  for (const auto& entry : entries) {
    list.append(entry.first).push_back('\0');
    list.append(entry.second).push_back('\0');
  }
  list.push_back('\0');
  return list;
}

}  // namespace

// Hands back the kept signature only if the kind of signing, ID, property and digest all match. A
// length query passes `keep` and leaves it for the next call; otherwise it is dropped, so a value
// is fetched once and the next request signs anew. A request with other arguments drops it as
// well.
std::optional<Bytes> Session::TakeCachedSign(bool raw, const std::string& id, const std::string& docProperty,
                                             const Bytes& digest, bool keep) {
  std::optional<Bytes> value;
  if (cachedSign && cachedSign->raw == raw && cachedSign->sealId == id && cachedSign->docProperty == docProperty &&
      cachedSign->digest == digest) {
    value = cachedSign->value;
    if (keep) return value;
  }
  cachedSign.reset();
  return value;
}

SealFields FieldsOf(const SesSeal& seal) {
  SealFields f;
  f.id = seal.esId;
  f.version = std::to_string(seal.version);
  f.vendor = seal.vendorId;
  f.type = std::to_string(seal.type);
  f.name = seal.name;
  f.certList = CertListDer(seal.certs);
  f.createDate = DateText(seal.createDate);
  f.validStart = DateText(seal.validStart);
  f.validEnd = DateText(seal.validEnd);
  f.makerCert = seal.makerCert;
  // The decoded result itself is used without a null check; it is its `cert` that is null for
  // bytes that do not decode, and the name then stays empty.
  const std::shared_ptr<const DecodedCertificate> maker = Component::Get().Certificate(seal.makerCert);
  f.makerName = maker->cert ? CertificateName(maker->cert.get()) : std::string();
  f.makerMethod = seal.makerAlgorithm;
  f.makerSignature = seal.makerSignature;
  return f;
}

// Compares without regard to case, so "jpeg" and "JPG" both give "JPG". A type not known here is
// returned as the seal spells it.
std::string ImageType(const std::string& pictureType) {
  const std::string lower = CA_AsciiLowered(pictureType);
  if (lower == "png") return "PNG";
  if (lower == "jpg" || lower == "jpeg") return "JPG";
  if (lower == "bmp") return "BMP";
  if (lower == "gif") return "GIF";
  return pictureType;
}

Component& Component::Get() {
  // Destroyed when the library is unloaded, so that a host that unloads the
  // component (as the plug-in does when it goes) gets back its memory and
  // the keys still unlocked; else when the process ends.
  static Component instance;
  return instance;
}

// OpenSSL is initialised before this object is complete, so that OpenSSL's
// own clean-up at exit is registered first and runs after this object's
// destruction, which still frees keys.
Component::Component() : m_v2(std::make_shared<Session>()) { OPENSSL_init_crypto(0, nullptr); }

// Handles are numbers from a counter, starting at 1 so that none equals null, and they are never
// dereferenced. As no number is given out twice, the handle of a closed session cannot come to
// mean a newer one.
void* Component::NewHandle() {
  static std::atomic<std::uintptr_t> last{0};
  std::uintptr_t value = last.load();
  do {
    // The exchange below reloads `value` when another thread got ahead, so the limit is tested
    // again on each round.
    if (value == UINTPTR_MAX) return nullptr;  // counting on would hand out old handles again
  } while (!last.compare_exchange_weak(value, value + 1));
  return reinterpret_cast<void*>(value + 1);
}

void* Component::OpenSession() {
  void* handle = NewHandle();
  if (handle == nullptr) return nullptr;
  auto session = std::make_shared<Session>();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sessions[handle] = std::move(session);
  return handle;
}

// Takes the session out of the table first, so that no new call can find it, and only then waits
// for its mutex. Component's mutex is released before the wait: a running call needs it in
// StoreDir, and holding both would block the two on each other.
bool Component::CloseSession(void* handle) {
  std::shared_ptr<Session> closing;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sessions.find(handle);
    if (it == m_sessions.end()) return false;
    closing = std::move(it->second);
    m_sessions.erase(it);
  }
  // Declared after `closing`, so the mutex is unlocked before the last reference to the session
  // can go.
  std::lock_guard<std::mutex> lock(closing->mutex);  // waits for a call still running on it
  closing->unlocked.clear();
  closing->tsaKey.reset();
  closing->hashes.clear();
  return true;
}

// The shared pointer keeps the session alive for the caller even if CloseSession removes it from
// the table meanwhile.
std::shared_ptr<Session> Component::FindSession(void* handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_sessions.find(handle);
  return it == m_sessions.end() ? nullptr : it->second;
}

// Blank input and an object without "store" succeed and leave the configured path as it was. Text
// that does not parse gives a discarded value instead of an exception, which is no object and so
// is refused with the rest.
Status Component::Init(const unsigned char* json, int length) {
  std::string text;
  if (!ReadInput(json, length, &text)) return Failure(SOFTOES_ERR_ARGUMENT);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return Status();
  const nlohmann::json options = nlohmann::json::parse(text, nullptr, false);
  if (!options.is_object()) return Failure(SOFTOES_ERR_INIT_OPTIONS, "not a JSON object");
  auto store = options.find("store");
  if (store == options.end()) return Status();
  if (!store->is_string()) return Failure(SOFTOES_ERR_INIT_OPTIONS, "\"store\" is not a string");
  std::lock_guard<std::mutex> lock(m_mutex);
  m_configuredStore = store->get<std::string>();
  return Status();
}

// Worked out anew whenever a store is opened, so a path set by Init holds from the next operation
// on. The path is copied under the lock and LocateStore runs without it.
std::filesystem::path Component::StoreDir() {
  std::string configured;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    configured = m_configuredStore;
  }
  return LocateStore(configured);
}

Status Component::OpenStore(Store::Access access, std::unique_ptr<Store>* store) {
  return Store::Open(StoreDir(), access, store);
}

Status Component::UseStore(std::unique_ptr<StoreCache::Use>* use) { return m_storeCache.Open(StoreDir(), use); }

Status Component::SealList(std::string* list) {
  std::unique_ptr<StoreCache::Use> use;
  Status status = UseStore(&use);
  if (!status.ok()) return status;
  std::vector<std::pair<std::string, std::string>> entries;
  for (const SealEntry& seal : use->store().Seals()) entries.emplace_back(seal.id, seal.name);
  *list = ListText(entries);
  return Status();
}

// The cached file is shared, so its bytes are copied out; on failure `der` is left as it was.
Status Component::SealData(const std::string& idOrName, Bytes* der) {
  std::unique_ptr<StoreCache::Use> use;
  Status status = UseStore(&use);
  if (!status.ok()) return status;
  const SealEntry* seal = use->Index().FindSeal(idOrName);
  if (seal == nullptr) return Failure(SOFTOES_ERR_SEAL_NOT_FOUND, idOrName);
  std::shared_ptr<const StoreFile> file;
  status = use->ReadFile(seal->file, &file);
  if (status.ok()) *der = file->bytes;
  return status;
}

Status Component::SealById(const std::string& idOrName, SesSeal* seal) {
  std::unique_ptr<StoreCache::Use> use;
  Status status = UseStore(&use);
  if (!status.ok()) return status;
  const SealEntry* entry = use->Index().FindSeal(idOrName);
  if (entry == nullptr) return Failure(SOFTOES_ERR_SEAL_NOT_FOUND, idOrName);
  std::shared_ptr<const StoreSeal> parsed;
  status = use->ReadSeal(*entry, &parsed);
  if (status.ok()) *seal = parsed->seal;
  return status;
}

Status Component::CertList(std::string* list) {
  std::unique_ptr<StoreCache::Use> use;
  Status status = UseStore(&use);
  if (!status.ok()) return status;
  std::vector<std::pair<std::string, std::string>> entries;
  // Only signers are listed, though CertById below finds an identity of any role by its ID.
  for (const IdentityEntry& identity : use->store().Identities()) {
    if (identity.role == IdentityRole::kSigner) entries.emplace_back(identity.id, identity.name);
  }
  *list = ListText(entries);
  return Status();
}

Status Component::CertById(const std::string& id, Bytes* der) {
  std::unique_ptr<StoreCache::Use> use;
  Status status = UseStore(&use);
  if (!status.ok()) return status;
  const IdentityEntry* identity = use->Index().FindIdentity(id);
  if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
  std::shared_ptr<const StoreFile> file;
  status = use->ReadFile(identity->certFile, &file);
  if (status.ok()) *der = file->bytes;
  return status;
}

// Opens either the one identity a signing call asked for, or, with none pending, each signer key
// that is not locked. One key opened is enough for success; otherwise the first failure is
// reported.
Status Component::Login(Session& session, std::string_view pin) {
  Status status = CheckPin(pin);
  if (!status.ok()) return status;
  std::unique_ptr<Store> store;
  status = OpenStore(Store::Access::kWrite, &store);
  if (!status.ok()) return status;
  std::vector<std::string> targets;
  // Set by SigningKey when it answers SOFTOES_NEED_PIN. Restricting the attempt to it keeps the
  // PIN from being tried on, and counted against, the other signers.
  if (!session.pendingIdentity.empty()) {
    targets.push_back(session.pendingIdentity);
  } else {
    for (const IdentityEntry& identity : store->Identities()) {
      if (identity.role == IdentityRole::kSigner && !store->IsLocked(identity)) targets.push_back(identity.id);
    }
    if (targets.empty()) return Failure(SOFTOES_ERR_NO_SIGNER, "no unlocked signer key in the store");
  }
  // Without a pending identity the PIN opens whichever signer keys it fits;
  // when it fits none, it counts as wrong for each of them.
  Status first;
  bool opened = false;
  for (const std::string& id : targets) {
    PkeyPtr key;
    Status tried = UnlockIdentity(*store, id, pin, &key);
    if (tried.ok()) {
      // Replaces a key already held under this ID, so logging in again is harmless.
      session.unlocked[id] = std::move(key);
      opened = true;
    } else if (first.ok()) {
      first = tried;
    }
  }
  if (!opened) return first;
  // Cleared only after success, so a mistyped PIN can be entered again for the same identity.
  session.pendingIdentity.clear();
  return Status();
}

// The kept signature goes with the keys, since otherwise a value made before the logout could
// still be fetched after it.
void Component::Logout(Session& session) {
  session.unlocked.clear();
  session.tsaKey.reset();
  session.tsaId.clear();
  session.pendingIdentity.clear();
  session.cachedSign.reset();
}

// Chooses among the identities whose certificates the seal lists. One whose key is already
// unlocked wins, which spares the user a PIN; otherwise the first is taken, and SigningKey asks
// for its PIN.
Status Component::FindSigner(StoreCache::Use& use, const StoreSeal& seal, const Session& session,
                             const IdentityEntry** identity, std::shared_ptr<const StoreFile>* certFile) {
  // The index names the identities by their certificates' digests: only the
  // one chosen has its certificate file read (or checked).
  const std::vector<const IdentityEntry*> signers = use.Index().Signers(seal);
  if (signers.empty()) return Failure(SOFTOES_ERR_NO_SIGNER, seal.seal.esId);
  *identity = signers.front();
  for (const IdentityEntry* signer : signers) {
    if (session.unlocked.count(signer->id) != 0) {
      *identity = signer;
      break;
    }
  }
  return use.ReadFile((*identity)->certFile, certFile);
}

// Signs a digest with a seal in stages: the kept value, the seal and its validity, the signer's
// key, the time-stamp authority, then the signature itself. All that can fail for want of a PIN or
// settings comes before the signing. A length query goes the same way and leaves its value in the
// session.
Status Component::Sign(Session& session, const std::string& sealId, const std::string& docProperty, const Bytes& digest,
                       bool lengthQuery, Bytes* value) {
  if (sealId.empty() || digest.empty()) return Failure(SOFTOES_ERR_ARGUMENT, "a seal ID and a digest are needed");
  if (std::optional<Bytes> cached = session.TakeCachedSign(false, sealId, docProperty, digest, lengthQuery)) {
    *value = std::move(*cached);
    return Status();
  }

  std::unique_ptr<StoreCache::Use> use;
  Status status = UseStore(&use);
  if (!status.ok()) return status;
  const SealEntry* entry = use->Index().FindSeal(sealId);
  if (entry == nullptr) return Failure(SOFTOES_ERR_SEAL_NOT_FOUND, sealId);
  // Holds the parsed seal beyond the release of the store below, so `seal` stays valid to the end.
  std::shared_ptr<const StoreSeal> stored;
  status = use->ReadSeal(*entry, &stored);
  if (!status.ok()) return status;
  const SesSeal* seal = &stored->seal;

  std::int64_t signTime = Now();
  // The age is measured on the steady clock, so a change of the system time neither prolongs nor
  // shortens it. An announcement 9 minutes old still gives the signing time; at exactly 10 minutes
  // the current time is used.
  if (session.announcedTime && std::chrono::steady_clock::now() - session.announcedAt < kAnnouncedTimeLife) {
    signTime = *session.announcedTime;
  }
  // Both ends of the period are included, and a date that could not be read counts as out of
  // period. This comes before the key is looked for, so an expired seal never leads to a PIN
  // prompt.
  if (!seal->validStart.epoch || !seal->validEnd.epoch || signTime < *seal->validStart.epoch ||
      signTime > *seal->validEnd.epoch) {
    return Failure(SOFTOES_ERR_SEAL_EXPIRED, seal->esId);
  }
  const IdentityEntry* signer = nullptr;
  std::shared_ptr<const StoreFile> signerCert;
  status = FindSigner(*use, *stored, session, &signer, &signerCert);
  if (!status.ok()) return status;
  // Copied because the entry belongs to the store's data, which is released before the detail text
  // is put together.
  const std::string identity = signer->id;
  // Borrowed from session.unlocked, which owns it. Nothing between here and the signing may remove
  // that entry.
  EVP_PKEY* key = nullptr;
  status = SigningKey(session, *use, *signer, signerCert->bytes, signTime, &key);
  if (!status.ok()) return status;
  // The v4 layout carries a time-stamp over the signature; the old one has
  // no place for it.
  std::optional<TokenMaker> tokenMaker;
  if (seal->layout == SesLayout::kV4) {
    status = TokenMakerOf(session, *use, true, &tokenMaker);
    if (!status.ok()) return status;
  }
  // Has to come before OpenTsaKey, which opens the same store with write access.
  use.reset();  // what the signature needs is held; the store's lock is not
  status = OpenTsaKey(session, &tokenMaker);
  if (!status.ok()) return status;

  SesSignature signature;
  signature.layout = seal->layout;
  signature.version = seal->version;
  // The writer embeds the seal's bytes as they are; of the rest of the kept
  // seal only its ID is told.
  signature.seal.der = seal->der;
  signature.seal.esId = seal->esId;
  if (signature.layout == SesLayout::kV4) {
    // The two layouts encode the time under different ASN.1 types, though the bytes are the same
    // text.
    signature.timeInfo.type = V_ASN1_GENERALIZEDTIME;
  } else {
    signature.timeInfo.type = V_ASN1_BIT_STRING;
  }
  const std::string timeText = FormatGeneralizedTime(signTime);
  signature.timeInfo.bytes.assign(timeText.begin(), timeText.end());
  signature.signTime = signTime;
  signature.dataHash.type = V_ASN1_BIT_STRING;
  signature.dataHash.bytes = digest;
  signature.propertyInfo = docProperty;
  signature.signerCert = signerCert->bytes;
  std::string why;
  if (!SignSignature(signature, key, &why)) return Failure(SOFTOES_ERR_INTERNAL, why);
  // The token covers the signature value and so can be made only after it. It is not part of what
  // was signed, and encoding again with it added leaves the signature intact.
  status = TokenOnSign(tokenMaker, signature.signature, &signature.timeStamp);
  if (!status.ok()) return status;
  if (signature.timeStamp && !EncodeSignature(signature, &why)) return Failure(SOFTOES_ERR_INTERNAL, why);

  // The announced time is used up only by a signature that succeeded. After SOFTOES_NEED_PIN it is
  // still there, so the retry following the login signs with the time the caller was told, as long
  // as that has not run out.
  session.announcedTime.reset();
  session.signDetail = std::string("layout: ") + LayoutName(signature.layout) + "; seal: " + signature.seal.esId +
                       "; signer: " + identity + "; time: " + timeText +
                       (signature.timeStamp ? "; timeStamp: present" : "");
  *value = signature.der;
  if (lengthQuery) session.cachedSign = Session::CachedSign{false, sealId, docProperty, digest, signature.der};
  return Status();
}

// Finds the session's key for an identity and checks it against the certificate and the signing
// time. The pointer handed out stays owned by the session.
Status Component::SigningKey(Session& session, const StoreCache::Use& use, const IdentityEntry& identity,
                             const Bytes& certDer, std::int64_t signTime, EVP_PKEY** key) {
  const std::shared_ptr<const DecodedCertificate> cert = Certificate(certDer);
  if (!cert->cert) return Failure(SOFTOES_ERR_CERT_DAMAGED, identity.id);
  auto unlocked = session.unlocked.find(identity.id);
  // A key unlocked before the store changed under the session is not this
  // certificate's key any more: it is dropped and the PIN asked again.
  if (unlocked != session.unlocked.end() &&
      EVP_PKEY_eq(X509_get0_pubkey(cert->cert.get()), unlocked->second.get()) != 1) {
    session.unlocked.erase(unlocked);
    unlocked = session.unlocked.end();
  }
  if (unlocked == session.unlocked.end()) {
    // A locked identity is reported as such and not made pending, as a login could not open it.
    if (use.store().IsLocked(identity)) return Failure(SOFTOES_ERR_PIN_LOCKED, identity.id);
    session.pendingIdentity = identity.id;
    return Failure(SOFTOES_NEED_PIN, identity.id);
  }
  // Checked only once a key is there, so an expired certificate shows after the PIN was given. The
  // limits themselves are still valid times.
  if (!cert->notBefore || !cert->notAfter || signTime < *cert->notBefore || signTime > *cert->notAfter) {
    return Failure(SOFTOES_ERR_CERT_EXPIRED, identity.id);
  }
  *key = unlocked->second.get();
  return Status();
}

// Collects what a time-stamp needs while the store is held. With `onSign`, a store that does not
// ask for stamps leaves the maker empty, which later means no token and no error; without it,
// success always yields a maker. An identity in the settings means a local key, found here or
// opened by OpenTsaKey; with none, MakeToken goes to the URL.
Status Component::TokenMakerOf(Session& session, StoreCache::Use& use, bool onSign, std::optional<TokenMaker>* maker) {
  maker->reset();
  const TimeStampSettings& settings = use.store().Options().timeStamp;
  if (onSign && !settings.onSign) return Status();
  TokenMaker made;
  // Copied, as the maker is used after the store has been released.
  made.settings = settings;
  if (!settings.identity.empty()) {
    const IdentityEntry* tsa = use.Index().FindIdentity(settings.identity);
    Status status = CheckTsaIdentity(tsa, settings.identity);
    std::shared_ptr<const StoreFile> cert;
    if (status.ok()) status = use.ReadFile(tsa->certFile, &cert);
    if (!status.ok()) return status;
    made.cert = cert->bytes;
    // A key the session opened serves while it is this certificate's; one
    // of a TSA replaced or changed since is dropped and opened anew.
    const std::shared_ptr<const DecodedCertificate> decoded = Certificate(cert->bytes);
    // The ID and the key must both fit: the settings may name another identity by now, or the same
    // ID may have a new certificate.
    if (session.tsaKey && session.tsaId == settings.identity && decoded->cert &&
        EVP_PKEY_eq(X509_get0_pubkey(decoded->cert.get()), session.tsaKey.get()) == 1) {
      made.key = session.tsaKey.get();
    } else {
      session.tsaKey.reset();
      session.tsaId.clear();
    }
  }
  *maker = std::move(made);
  return Status();
}

// Does nothing without a maker, without a local identity, or when the session's key was already
// taken over. Otherwise it unlocks the key with the PIN from the environment variable that the
// settings name. Callers release their StoreCache::Use first.
Status Component::OpenTsaKey(Session& session, std::optional<TokenMaker>* maker) {
  if (!*maker || (*maker)->settings.identity.empty() || (*maker)->key != nullptr) return Status();
  const std::string& id = (*maker)->settings.identity;
  const std::string& variable = (*maker)->settings.pinEnv;
  std::unique_ptr<Store> store;
  Status status = OpenStore(Store::Access::kWrite, &store);
  // Looked up and checked again by ID, because the earlier Use is gone and the store may have
  // changed in between.
  const IdentityEntry* tsa = status.ok() ? store->FindIdentity(id) : nullptr;
  if (status.ok()) status = CheckTsaIdentity(tsa, id);
  // A key of a TSA made before TSAs had PINs is refused before any PIN is
  // looked for: that is what there is to mend first.
  Bytes pem;
  if (status.ok()) status = store->ReadFile(tsa->keyFile, &pem);
  const bool unencrypted = status.ok() && IsUnencryptedKey(pem);
  // Wiped before any of the returns below, since an unencrypted file would hold the private key in
  // the clear.
  OPENSSL_cleanse(pem.data(), pem.size());
  if (!status.ok()) return status;
  if (unencrypted) return Failure(SOFTOES_ERR_KEY_UNENCRYPTED, id);
  if (variable.empty()) {
    return Failure(SOFTOES_ERR_NO_TSA, "the store names no environment variable for the PIN of " + id +
                                           " (softoes-util timestamp --identity " + id + " --pin-env NAME)");
  }
  Secret pin;
  // Tells a variable that is set but empty from one that is missing; both fail, but with different
  // details.
  const bool set = ReadSecretFromEnvironment(variable, &pin);
  if (pin.empty()) return Failure(SOFTOES_ERR_PIN_ENV_MISSING, variable + (set ? " is empty" : ""));
  PkeyPtr key;
  Bytes cert;
  status = UnlockIdentity(*store, id, pin, &key, &cert);
  // Wiped as soon as it has been used, before the error handling.
  pin.Wipe();
  if (status.code == SOFTOES_ERR_PIN_INCORRECT || status.code == SOFTOES_ERR_PIN_INVALID) {
    // Names the source of the PIN, since no user typed it: with the ID "tsa1" and the variable
    // "TSA_PIN" an empty detail becomes "tsa1 (the PIN in TSA_PIN)".
    status.detail = (status.detail.empty() ? id : status.detail) + " (the PIN in " + variable + ")";
  }
  if (!status.ok()) return status;
  session.tsaId = id;
  // The session owns the key and can reuse it for later stamps; the maker only borrows it. The
  // certificate is replaced by the one read along with the key, so that the two belong together.
  session.tsaKey = std::move(key);
  (*maker)->key = session.tsaKey.get();
  (*maker)->cert = std::move(cert);
  return Status();
}

// Without a maker this succeeds with no token. With one, a failure is passed on, and the callers
// then give up the whole signature rather than return it unstamped.
Status Component::TokenOnSign(const std::optional<TokenMaker>& maker, const Bytes& stamped,
                              std::optional<Bytes>* token) {
  token->reset();
  if (!maker) return Status();
  Bytes made;
  Status status = MakeToken(*maker, stamped, &made);
  if (status.ok()) *token = std::move(made);
  return status;
}

Status Component::MakeToken(const TokenMaker& maker, const Bytes& stamped, Bytes* token) {
  const TimeStampSettings& settings = maker.settings;
  std::string why;
  // A key means the token is made here; otherwise the service at the URL is asked. A configured
  // identity without a key does not get this far, as OpenTsaKey either supplies the key or fails.
  if (maker.key) {
    TstInfo info;
    info.hashedMessage = Sm3(stamped);
    info.serial = RandomBytes(16);
    // The moment of stamping, not the signing time, which may be an announced one from minutes
    // before.
    info.genTime = Now();
    info.accuracySeconds = 1;
    if (info.serial.empty()) return Failure(SOFTOES_ERR_INTERNAL, "no random serial number");
    std::optional<Bytes> made = MakeTimeStampToken(info, maker.key, maker.cert, &why);
    if (!made) return Failure(SOFTOES_ERR_INTERNAL, why);
    *token = std::move(*made);
    return Status();
  }
  if (settings.url.empty()) return Failure(SOFTOES_ERR_NO_TSA);
  TimeStampRequest request;
  request.hashAlgorithm = settings.hash == "sha256" ? kOidSha256 : kOidSm3;
  request.hashedMessage = *DigestByOid(request.hashAlgorithm, stamped);
  // A fresh nonce ties the answer to this request. The request is also given to TokenOfResponse,
  // to compare the answer with it.
  request.nonce = RandomBytes(8);
  HttpRequest post;
  post.url = settings.url;
  post.contentType = "application/timestamp-query";
  post.accept = "application/timestamp-reply";
  post.body = EncodeTimeStampRequest(request);
  post.timeoutSeconds = settings.timeoutSeconds;
  Bytes answer;
  // RandomBytes gives an empty nonce when it fails. The test comes after the encoding but before
  // anything is sent.
  if (post.body.empty() || !request.nonce || request.nonce->empty()) {
    return Failure(SOFTOES_ERR_INTERNAL, "the time-stamp request cannot be made");
  }
  if (!HttpPost(post, &answer, &why)) return Failure(SOFTOES_ERR_TSA_UNREACHABLE, settings.url + ": " + why);
  std::optional<Bytes> got = TokenOfResponse(answer, request, &why);
  if (!got) return Failure(SOFTOES_ERR_TSA_ANSWER, settings.url + ": " + why);
  *token = std::move(*got);
  return Status();
}

// Signs with an identity chosen directly, without a seal, and returns a SignedData. It shares the
// kept value, the key and the time-stamp steps with Sign, but takes the current time and leaves an
// announced one for the next Sign.
Status Component::RawSign(Session& session, const std::string& certId, const std::string& docProperty,
                          const Bytes& digest, bool lengthQuery, Bytes* value) {
  if (certId.empty() || digest.empty()) {
    return Failure(SOFTOES_ERR_ARGUMENT, "a certificate ID and a digest are needed");
  }
  if (std::optional<Bytes> cached = session.TakeCachedSign(true, certId, docProperty, digest, lengthQuery)) {
    *value = std::move(*cached);
    return Status();
  }
  std::unique_ptr<StoreCache::Use> use;
  Status status = UseStore(&use);
  if (!status.ok()) return status;
  const IdentityEntry* identity = use->Index().FindIdentity(certId);
  if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, certId);
  // The index also finds identities of other roles, and the key of a time-stamp authority must not
  // sign documents.
  if (identity->role != IdentityRole::kSigner) return Failure(SOFTOES_ERR_NOT_A_SIGNER, certId);
  std::shared_ptr<const StoreFile> certFile;
  status = use->ReadFile(identity->certFile, &certFile);
  if (!status.ok()) return status;
  // Refers into `certFile`, which keeps the bytes alive after the store is released.
  const Bytes& certDer = certFile->bytes;
  const std::int64_t signTime = Now();
  EVP_PKEY* key = nullptr;
  status = SigningKey(session, *use, *identity, certDer, signTime, &key);
  if (!status.ok()) return status;
  std::optional<TokenMaker> tokenMaker;
  status = TokenMakerOf(session, *use, true, &tokenMaker);
  if (!status.ok()) return status;
  use.reset();  // what the signature needs is held; the store's lock is not
  status = OpenTsaKey(session, &tokenMaker);
  if (!status.ok()) return status;

  // GM OIDs, the digest as content: the signature is over the digest.
  SignedData signedData;
  signedData.outerType = kOidGmSignedData;
  signedData.digestAlgorithms = {kOidSm3};
  signedData.contentType = kOidGmData;
  signedData.content = digest;
  signedData.certificates = {certDer};
  signedData.signers.push_back(SignerFor(certDer, Certificate(certDer)->cert.get()));
  std::string why;
  if (!SignSignedData(signedData, key, nullptr, &why)) return Failure(SOFTOES_ERR_INTERNAL, why);
  SignerInfo& signer = signedData.signers.front();
  std::optional<Bytes> token;
  status = TokenOnSign(tokenMaker, signer.signature, &token);
  if (!status.ok()) return status;
  if (token) {
    // Unauthenticated attributes lie outside what the signer signed, so the token can be added
    // afterwards; only the encoding has to be made again.
    signer.unauthenticated.push_back({kOidTimeStampToken, {*token}});
    if (!EncodeSignedData(signedData, &why)) return Failure(SOFTOES_ERR_INTERNAL, why);
  }
  session.rawSignDetail = "format: SignedData; signer: " + certId + "; time: " + FormatGeneralizedTime(signTime) +
                          (token ? "; timeStamp: present" : "");
  *value = signedData.der;
  if (lengthQuery) session.cachedSign = Session::CachedSign{true, certId, docProperty, digest, signedData.der};
  return Status();
}

// Success with no roots means there is nothing to check a chain against, either because the store
// is missing or because it holds none. Other failures are returned, so that a broken store is not
// taken for an absent one.
Status Component::TrustedRoots(Roots* roots) {
  roots->certs.clear();
  roots->store.reset();
  std::vector<std::shared_ptr<const StoreFile>> files;
  {
    std::unique_ptr<StoreCache::Use> use;
    Status status = UseStore(&use);
    if (status.code == SOFTOES_ERR_STORE_MISSING) return Status();
    if (status.ok()) status = use->ReadTrustedRoots(&files);
    if (!status.ok()) return status;
  }  // the store's lock is not needed for the checks
  if (files.empty()) return Status();
  // Points into `files` rather than roots->certs, whose elements move as the vector grows.
  std::vector<const Bytes*> bytes;
  for (const auto& file : files) {
    roots->certs.push_back(file->bytes);
    bytes.push_back(&file->bytes);
  }
  roots->store = m_values.Roots(bytes);
  return Status();
}

// Works out which of the two formats the value has, parses it, loads the trusted roots and runs
// the checks for that format. Each way out leaves a detail text, and the code returned is that of
// the first check that stopped.
Status Component::Verify(Session& session, const Bytes& digest, const Bytes& value) {
  // Every Verify leaves its detail for GetErrMessage(OES_VERIFYINFO), in the
  // grammar of oes/oes_verify_detail.h.
  session.verifyDetail.clear();
  if (digest.empty()) {
    session.verifyDetail = StoppedDetail(false, "no digest to check against");
    return Failure(SOFTOES_ERR_ARGUMENT, "a digest is needed");
  }
  if (value.empty()) {
    session.verifyDetail = StoppedDetail(true, "the signed value is empty");
    return Failure(SOFTOES_ERR_SIGNATURE_DAMAGED, "the signed value is empty");
  }
  std::string why;
  std::optional<SignedData> signedData;
  std::optional<SesSignature> signature;
  // The kind decides which parser runs, so `why` holds the reason of the format the value appears
  // to have.
  if (ClassifySignedValue(std::string_view(reinterpret_cast<const char*>(value.data()), value.size())).kind ==
      ValueKind::kSignedData) {
    signedData = ParseSignedData(value, &why);
  } else {
    signature = ParseSignature(value, &why);
  }
  if (!signedData && !signature) {
    session.verifyDetail = StoppedDetail(true, "not a signed value: " + why);
    return Failure(SOFTOES_ERR_SIGNATURE_DAMAGED, why);
  }
  // Without a store (or with one without roots) the chain stays unchecked;
  // a store that is there but damaged or changed fails the verification.
  Roots roots;
  Status status = TrustedRoots(&roots);
  // The value itself parsed, so the detail marks the checks as not done instead of blaming the
  // signature.
  if (!status.ok()) {
    session.verifyDetail = StoppedDetail(false, "the trust store cannot be read: " + status.Message());
    return status;
  }
  // What was decoded and checked before for the same bytes is not done again.
  VerifyAids aids;
  aids.roots = roots.store.get();
  std::optional<VerifyReport> report;
  if (signedData) {
    const Bytes* certDer = signedData->SignerCertificate();
    // A SignedData may come without the signer's certificate; the aid then stays null.
    const std::shared_ptr<const DecodedCertificate> signerCert = certDer ? Certificate(*certDer) : nullptr;
    aids.signerCert = signerCert ? signerCert->cert.get() : nullptr;
    report = VerifySignedData(digest, *signedData, roots.certs, Now(), nullptr, aids);
  } else {
    const std::shared_ptr<const DecodedCertificate> signerCert = Certificate(signature->signerCert);
    const std::shared_ptr<const DecodedCertificate> makerCert = Certificate(signature->seal.makerCert);
    const CheckOutcome makerCheck = m_values.MakerCheck(signature->seal, makerCert->cert.get());
    // The aids hold plain pointers to the locals of this block, so the verification has to run
    // before the block ends.
    aids.makerCheck = &makerCheck;
    aids.signerCert = signerCert->cert.get();
    aids.makerCert = makerCert->cert.get();
    report = VerifySignedValue(digest, *signature, roots.certs, aids);
  }
  // Written for a verification that passed as well, so the outcome of each check can be read in
  // both cases.
  session.verifyDetail = report->Detail().Format();
  const unsigned long code = VerifyCode(*report);
  return code == SOFTOES_OK ? Status() : Failure(code);
}

// Reads the fields out of a SignedData without verifying it.
Status Component::RawSignInfo(const Bytes& value, RawSignFields* fields) {
  std::string why;
  std::optional<SignedData> signedData = ParseSignedData(value, &why);
  if (!signedData) return Failure(SOFTOES_ERR_SIGNATURE_DAMAGED, why);
  const SignerInfo& signer = signedData->signers.front();
  fields->version = std::to_string(signedData->version);
  // The time: the signing-time attribute's, else a time-stamp's.
  fields->timeInfo.clear();
  const Bytes* token = signer.UnauthenticatedValue(kOidTimeStampToken);
  const std::optional<TstInfo> stamp = token ? TstInfoOfToken(*token) : std::nullopt;
  const Bytes* signingTime = signer.AuthenticatedValue(kOidSigningTime);
  if (const std::optional<std::int64_t> epoch = signingTime ? TimeOfValue(*signingTime) : std::nullopt) {
    fields->timeInfo = FormatGeneralizedTime(*epoch);
  } else if (stamp) {
    fields->timeInfo = FormatGeneralizedTime(stamp->genTime);
  }
  const Bytes* messageDigest = signer.AuthenticatedValue(kOidMessageDigest);
  const std::optional<Bytes> signedDigest = messageDigest ? OctetsOfValue(*messageDigest) : std::nullopt;
  // The message-digest attribute comes first. Without it the content is taken, which in a value
  // from RawSign is the digest itself; with neither the field is empty.
  fields->dataHash = signedDigest ? *signedDigest : signedData->content ? *signedData->content : Bytes();
  // RawSign does not write its document property into the value, so there is none to read back.
  fields->propertyInfo.clear();
  const Bytes* cert = signedData->SignerCertificate();
  fields->cert = cert ? *cert : Bytes();
  fields->signMethod = signer.signatureAlgorithm;
  fields->signature = signer.signature;
  return Status();
}

// The maker is always set once TokenMakerOf succeeds here, because it is called with `onSign`
// false; that is why it can be dereferenced below without a test.
Status Component::TimeStamp(Session& session, const Bytes& content, Bytes* token) {
  std::optional<TokenMaker> maker;
  {
    std::unique_ptr<StoreCache::Use> use;
    Status status = UseStore(&use);
    if (status.ok()) status = TokenMakerOf(session, *use, false, &maker);
    if (!status.ok()) return status;
  }  // the key is opened and the token made without the store's shared lock
  Status status = OpenTsaKey(session, &maker);
  return status.ok() ? MakeToken(*maker, content, token) : status;
}

Status Component::VerifyTimeStamp(Session& session, const Bytes& content, const Bytes& token) {
  Roots roots;
  Status status = TrustedRoots(&roots);
  if (!status.ok()) return status;
  const TimeStampCheck check = CheckTimeStampToken(token, content, roots.certs, roots.store.get());
  VerifyDetail detail;
  detail.Set(DetailCheck::kTimeStamp,
             check.outcome.state == CheckState::kOk            ? DetailState::kOk
             : check.outcome.state == CheckState::kUnsupported ? DetailState::kUnsupported
                                                               : DetailState::kFail,
             check.outcome.reason);
  session.verifyDetail = detail.Format();
  if (check.outcome.state == CheckState::kOk) return Status();
  // No info means the token could not be read at all; with it the token was readable but a check
  // failed, which gets the verification code instead.
  if (!check.info) return Failure(SOFTOES_ERR_TIME_STAMP_DAMAGED, check.outcome.reason);
  return Failure(SOFTOES_VERIFY_TIME_STAMP, check.outcome.reason);
}

// Tells what the token says, not whether it holds, which is for VerifyTimeStamp. The content field
// is the stamped hash, not the data it was made from.
Status Component::TimeStampInfo(const Bytes& token, TimeStampFields* fields) {
  std::string why;
  std::optional<SignedData> value = ParseSignedData(token, &why);
  std::optional<TstInfo> info = value && value->content ? ParseTstInfo(*value->content, &why) : std::nullopt;
  if (!info) return Failure(SOFTOES_ERR_TIME_STAMP_DAMAGED, why);
  fields->content = info->hashedMessage;
  fields->time = FormatGeneralizedTime(info->genTime);
  const Bytes* cert = value->SignerCertificate();
  fields->cert = cert ? *cert : Bytes();
  return Status();
}

// Keeps the time twice when announcing: the wall-clock value that Sign will write, and a
// steady-clock mark from which its age is measured.
std::string Component::SignDateTime(Session& session, bool announce) {
  const std::int64_t now = Now();
  if (announce) {
    session.announcedTime = now;
    session.announcedAt = std::chrono::steady_clock::now();
  }
  return FormatGeneralizedTime(now);
}

std::string Component::ErrMessage(Session& session, unsigned long code) {
  if (code == OES_VERIFYINFO) return session.verifyDetail.empty() ? "no verification in this session" : session.verifyDetail;
  if (code == OES_SIGNINFO) return session.signDetail.empty() ? "no signature in this session" : session.signDetail;
  if (code == OES_RAWSIGNINFO) {
    return session.rawSignDetail.empty() ? "no raw signature in this session" : session.rawSignDetail;
  }
  const char* text = SoftoesCodeMessage(code);
  if (text == nullptr) {
    char buffer[64];
    // The longest text, with 16 hex digits, takes 31 characters and the final zero, so 64 bytes
    // are enough. The code 0x1234 gives "unknown code 0x1234".
    std::snprintf(buffer, sizeof buffer, "unknown code 0x%lX", code);
    return buffer;
  }
  std::string message = text;
  // The detail belongs to the last failure kept by RunOn, so it is added only when the caller asks
  // about that same code. A success in between does not clear it.
  if (code != SOFTOES_OK && code == session.last.code && !session.last.detail.empty()) {
    message += ": " + session.last.detail;
  }
  return message;
}

Status Component::CheckDigestMethod(const std::string& method) {
  // An empty method stands for SM3. The name is accepted in all capitals or all small letters, so
  // "Sm3" is refused.
  if (method.empty() || method == kOidSm3 || method == "SM3" || method == "sm3") return Status();
  return Failure(SOFTOES_ERR_UNSUPPORTED_ALGORITHM, method);
}

Status Component::Digest(const std::string& method, const Bytes& data, Bytes* digest) {
  Status status = CheckDigestMethod(method);
  if (!status.ok()) return status;
  *digest = Sm3(data);
  // The length is the only sign of a failed hash here, as Sm3 returns no status of its own.
  return digest->size() == kSm3Length ? Status() : Failure(SOFTOES_ERR_INTERNAL, "SM3 failed");
}

}  // namespace component
}  // namespace softoes
