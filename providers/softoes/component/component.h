// The component behind both C sets: sessions, the store, and the operations
// in C++ terms. exports_v4.cpp and exports_v2.cpp only convert arguments and
// write outputs with the length protocol (outputs.h).
//
// LOCKING: m_mutex guards the session registry and the configured store
// path. Each Session has its own mutex, held by the export wrapper for the
// whole call, so that two threads using one session take turns; sessions are
// shared_ptrs, so closing one while another thread still works on it frees
// it only after that call. The store itself is guarded by its lock file.
// What the component keeps between calls for all sessions (the store's
// index and files, decoded certificates, the maker's checks) guards itself
// (store_cache.h, value_cache.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "softoes/formats.h"
#include "softoes/store.h"
#include "softoes/store_cache.h"
#include "softoes/value_cache.h"

namespace softoes {
namespace component {

struct Session {
  std::mutex mutex;
  // Keys unlocked by Login, by identity ID; dropped by Logout.
  std::map<std::string, PkeyPtr> unlocked;
  // The identity the last Sign asked a PIN for: Login unlocks that one.
  std::string pendingIdentity;
  // The key of the store's TSA `tsaId`, opened with the PIN from the
  // variable the store names at the first time-stamp that needed it; kept
  // as the signers' keys are, and dropped with them.
  std::string tsaId;
  PkeyPtr tsaKey;
  std::string verifyDetail;
  std::string signDetail;
  std::string rawSignDetail;
  Status last;  // the last failure, for GetErrMessage's detail
  // The time GetSignDateTime answered: the next Sign uses it while fresh.
  std::optional<std::int64_t> announcedTime;
  std::chrono::steady_clock::time_point announcedAt;
  // A signed value made for a length query, handed out by the next call with
  // the same inputs, so that Sign's two calls make one signature.
  struct CachedSign {
    bool raw = false;  // RawSign's (certificate ID) rather than Sign's (seal ID)
    std::string sealId;
    std::string docProperty;
    Bytes digest;
    Bytes value;
  };
  std::optional<CachedSign> cachedSign;
  // The value cached for these inputs (dropped unless `keep`), else none
  // and the cache cleared.
  std::optional<Bytes> TakeCachedSign(bool raw, const std::string& id, const std::string& docProperty,
                                      const Bytes& digest, bool keep);
  // A time-stamp made for a length query, handed out by the next call for
  // the same content.
  struct CachedStamp {
    Bytes content;
    Bytes token;
  };
  std::optional<CachedStamp> cachedStamp;
  // Open digests of Digest_Init, by handle (from NewHandle).
  std::map<void*, MdCtxPtr> hashes;
};

// The text fields of the information functions, as written to the caller.
struct SealFields {
  std::string id, version, vendor, type, name, createDate, validStart, validEnd, makerName, makerMethod;
  Bytes certList, makerCert, makerSignature;
};
SealFields FieldsOf(const SesSeal& seal);
// The image type as the interface names it ("PNG", "JPG", "BMP", "GIF", ...).
std::string ImageType(const std::string& pictureType);

// GetRawSignInfo's outputs, in the prototype's order.
struct RawSignFields {
  std::string version, timeInfo;
  Bytes dataHash;
  std::string propertyInfo;
  Bytes cert;
  std::string signMethod;
  Bytes signature;
};
// GetTimeStampInfo's outputs: the stamped imprint, the time
// ("yyyyMMddHHmmssZ"), the TSA's certificate.
struct TimeStampFields {
  Bytes content;
  std::string time;
  Bytes cert;
};

class Component {
 public:
  static Component& Get();

  // A new session's handle; null when no handle is left (see NewHandle).
  void* OpenSession();
  bool CloseSession(void* handle);
  std::shared_ptr<Session> FindSession(void* handle);
  // The one session of the V2 set, which has no handles.
  const std::shared_ptr<Session>& V2Session() const { return m_v2; }

  Status Init(const unsigned char* json, int length);

  Status SealList(std::string* list);
  Status SealData(const std::string& idOrName, Bytes* der);
  Status SealById(const std::string& idOrName, SesSeal* seal);
  Status CertList(std::string* list);
  Status CertById(const std::string& id, Bytes* der);

  // The PIN is only read; the caller wipes its copy.
  Status Login(Session& session, std::string_view pin);
  void Logout(Session& session);
  Status Sign(Session& session, const std::string& sealId, const std::string& docProperty, const Bytes& digest,
              bool lengthQuery, Bytes* value);
  // A GM SignedData over the digest with the signer identity `certId`'s
  // key, after the same login rules as Sign.
  Status RawSign(Session& session, const std::string& certId, const std::string& docProperty, const Bytes& digest,
                 bool lengthQuery, Bytes* value);
  // SES values and SignedData alike.
  Status Verify(Session& session, const Bytes& digest, const Bytes& value);
  static Status RawSignInfo(const Bytes& value, RawSignFields* fields);
  // A token over `content` from the store's TSA (its own, whose key the
  // session keeps, or one over HTTP).
  Status TimeStamp(Session& session, const Bytes& content, Bytes* token);
  Status VerifyTimeStamp(Session& session, const Bytes& content, const Bytes& token);
  static Status TimeStampInfo(const Bytes& token, TimeStampFields* fields);
  // The current UTC time as "yyyyMMddHHmmssZ"; with `announce` the next Sign
  // of the session signs with it.
  std::string SignDateTime(Session& session, bool announce);
  std::string ErrMessage(Session& session, unsigned long code);

  // A handle for a session or a running digest: handles count up from 1
  // and are never handed out twice while the library is loaded, so that a
  // handle kept after its session closed (or its digest ended) can never
  // name a newer one that took the old one's memory. Null when they are
  // used up.
  static void* NewHandle();

  // Certificates decode once and are kept (value_cache.h).
  std::shared_ptr<const DecodedCertificate> Certificate(const Bytes& der) { return m_values.Certificate(der); }

  static Status CheckDigestMethod(const std::string& method);
  static Status Digest(const std::string& method, const Bytes& data, Bytes* digest);

 private:
  Component();
  std::filesystem::path StoreDir();
  Status OpenStore(Store::Access access, std::unique_ptr<Store>* store);
  // The store for one call's reading, from what the component keeps.
  Status UseStore(std::unique_ptr<StoreCache::Use>* use);
  // The identity whose certificate the seal lists, preferring one the
  // session has unlocked, and its certificate file.
  Status FindSigner(StoreCache::Use& use, const StoreSeal& seal, const Session& session, const IdentityEntry** identity,
                    std::shared_ptr<const StoreFile>* certFile);
  // The unlocked key of `identity` for its certificate, valid at
  // `signTime`; SOFTOES_NEED_PIN (the identity noted for Login) when the
  // session has not unlocked it.
  Status SigningKey(Session& session, const StoreCache::Use& use, const IdentityEntry& identity, const Bytes& certDer,
                    std::int64_t signTime, EVP_PKEY** key);
  // What making a time-stamp needs from the store, taken while a use holds
  // its lock: the token is made after the lock is let go, since a TSA over
  // HTTP may take its time.
  struct TokenMaker {
    TimeStampSettings settings;
    EVP_PKEY* key = nullptr;  // the store's own TSA's, as the session keeps it, with its certificate
    Bytes cert;
  };
  // The store's TSA, with the key the session keeps for it; with `onSign`,
  // none when the store does not ask for a token on signing.
  Status TokenMakerOf(Session& session, StoreCache::Use& use, bool onSign, std::optional<TokenMaker>* maker);
  // For a maker of the store's own TSA whose key the session does not hold
  // yet: the key opened with the PIN from the variable the store names, on
  // the store opened for writing (a wrong PIN counts), and kept by the
  // session. Called with no use of the store alive.
  Status OpenTsaKey(Session& session, std::optional<TokenMaker>* maker);
  // A token over `stamped` when there is a maker; none when there is not.
  static Status TokenOnSign(const std::optional<TokenMaker>& maker, const Bytes& stamped, std::optional<Bytes>* token);
  static Status MakeToken(const TokenMaker& maker, const Bytes& stamped, Bytes* token);
  // The store's roots, with their certificate store (null without roots);
  // none without a store. A store that is there but cannot be read fails.
  struct Roots {
    std::vector<Bytes> certs;
    std::shared_ptr<X509_STORE> store;
  };
  Status TrustedRoots(Roots* roots);

  std::mutex m_mutex;
  std::map<void*, std::shared_ptr<Session>> m_sessions;
  std::string m_configuredStore;
  std::shared_ptr<Session> m_v2;
  StoreCache m_storeCache;
  ValueCache m_values;
};

}  // namespace component
}  // namespace softoes
