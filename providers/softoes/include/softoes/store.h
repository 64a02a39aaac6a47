// The softoes store: one directory holding the seals, the signers' and
// makers' keys with their certificates, and the trusted roots.
//
//   <dir>/store.json          the index: options, every file with its SM3
//                             digest, the seals, the identities (with their
//                             count of wrong PINs), the trusted roots
//   <dir>/.lock               taken shared to read, exclusively to write
//   <dir>/seals/<esID>.seal   DER seals
//   <dir>/identities/<id>.crt DER certificates
//   <dir>/identities/<id>.key PEM encrypted PKCS#8 keys (PBES2); a time-stamping
//                             authority's key unencrypted (below)
//   <dir>/trust/<sha256>.crt  DER trusted roots
//
// Every file is written to a temporary name, synced and renamed, then the
// index; a file is read only when its digest matches the index, so a file
// changed, replaced or removed by anything but softoes-util is reported as
// such. The store's directory and files are private to their owner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "softoes/formats.h"
#include "softoes/softoes_codes.h"

namespace softoes {

// A softoes code and, for a failure, a detail for people (which file, why).
struct Status {
  unsigned long code = SOFTOES_OK;
  std::string detail;

  bool ok() const { return code == SOFTOES_OK; }
  // The code's message, then the detail.
  std::string Message() const;
};
inline Status Failure(unsigned long code, std::string detail = std::string()) {
  return Status{code, std::move(detail)};
}

// The store directory: SOFTOES_DIR, else `configured` (the "store" member of
// the component's options, UTF-8), else $XDG_DATA_HOME/softoes, else
// ~/.local/share/softoes (on Windows %LOCALAPPDATA%\softoes, in the user's
// profile). Empty when none of them is set.
std::filesystem::path LocateStore(const std::string& configured = std::string());

enum class KeyKdf { kPbkdf2, kScrypt };
enum class KeyCipher { kAes256Cbc, kSm4Cbc };

// Where time-stamps come from, and whether signing asks for one. A TSA
// stamps unattended, as a server does: its key is a service key, kept
// unencrypted in the store (whose files are the owner's alone), so that no
// PIN is asked for a time-stamp.
struct TimeStampSettings {
  std::string identity;      // a TSA identity of the store, or
  std::string url;           // an RFC 3161 TSA over HTTP(S)
  std::string hash = "sm3";  // the imprint's hash algorithm asked of a TSA over HTTP: "sm3" or "sha256"
  int timeoutSeconds = 30;
  bool onSign = false;  // Sign and RawSign add a token to the values they make
};

struct StoreOptions {
  int maxPinTries = 5;
  KeyKdf kdf = KeyKdf::kPbkdf2;
  KeyCipher cipher = KeyCipher::kAes256Cbc;
  std::string vendorId = "softoes";
  TimeStampSettings timeStamp;
};

enum class IdentityRole { kCa, kSigner, kTsa };

struct IdentityEntry {
  std::string id;
  IdentityRole role = IdentityRole::kSigner;
  std::string name;  // the certificate's common name
  std::string certFile;
  std::string keyFile;
  int failures = 0;  // wrong PINs in a row
};

struct SealEntry {
  std::string id;  // esID
  std::string name;
  std::string file;
  std::string layout;  // "v1" or "v4"
};

struct TrustEntry {
  std::string fingerprint;  // SHA-256 of the DER, hex
  std::string name;
  std::string file;
};

class Store {
 public:
  enum class Access { kRead, kWrite };

  // Creates a store (the directory may exist, but holds no index yet).
  static Status Create(const std::filesystem::path& dir, const StoreOptions& options);
  // Opens the store and holds its lock, shared or exclusive, until destroyed.
  static Status Open(const std::filesystem::path& dir, Access access, std::unique_ptr<Store>* store);

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& Dir() const { return m_dir; }
  const StoreOptions& Options() const { return m_options; }
  const std::vector<SealEntry>& Seals() const { return m_seals; }
  const std::vector<IdentityEntry>& Identities() const { return m_identities; }
  const std::vector<TrustEntry>& Trust() const { return m_trust; }

  const SealEntry* FindSeal(const std::string& idOrName) const;
  const IdentityEntry* FindIdentity(const std::string& id) const;
  bool IsLocked(const IdentityEntry& identity) const { return identity.failures >= m_options.maxPinTries; }

  // A file of the index, refused when its digest does not match.
  Status ReadFile(const std::string& relative, Bytes* out) const;
  // The trusted roots' certificates.
  Status ReadTrustedRoots(std::vector<Bytes>* roots) const;

  // Changes (write access only): files go to disk at once, the index with
  // Commit.
  Status AddSeal(const SealEntry& entry, const Bytes& der);
  Status AddIdentity(const IdentityEntry& entry, const Bytes& certDer, const Bytes& keyPem);
  Status ReplaceKey(const std::string& id, const Bytes& keyPem);
  Status SetFailures(const std::string& id, int failures);
  Status AddTrust(const TrustEntry& entry, const Bytes& certDer);
  Status RemoveTrust(const std::string& fingerprint);
  Status SetTimeStamp(const TimeStampSettings& settings);
  Status Commit();

  // Identity IDs: 1..64 of letters, digits, '.', '_' and '-', not starting
  // with '.' or '-' (they name files).
  static bool IsValidId(const std::string& id);

 private:
  struct Lock;
  explicit Store(std::filesystem::path dir);
  Status Load();
  Status WriteTracked(const std::string& relative, const Bytes& bytes);
  std::string SaveIndex() const;

  std::filesystem::path m_dir;
  std::unique_ptr<Lock> m_lock;
  bool m_writable = false;
  StoreOptions m_options;
  std::vector<std::pair<std::string, std::string>> m_files;  // relative path, SM3 hex
  std::vector<SealEntry> m_seals;
  std::vector<IdentityEntry> m_identities;
  std::vector<TrustEntry> m_trust;
};

// ---- Keys ----

// PEM of the key as encrypted PKCS#8 (PBES2 with the store's KDF and cipher).
Status EncryptKey(EVP_PKEY* key, const std::string& pin, const StoreOptions& options, Bytes* pem);
// SOFTOES_ERR_PIN_INCORRECT when the PIN does not open it.
Status DecryptKey(const Bytes& pem, const std::string& pin, PkeyPtr* key);
// Refuses an empty PIN and one above 256 bytes.
Status CheckPin(const std::string& pin);

// Opens an identity's key with its PIN on a store opened for writing: refused
// while the identity is locked; a wrong PIN is counted (and locks the key at
// the store's limit), a right one clears the count. The key must belong to
// the identity's certificate.
Status UnlockIdentity(Store& store, const std::string& id, const std::string& pin, PkeyPtr* key);

// A TSA identity's key (unencrypted PKCS#8 PEM) and certificate.
Status ServiceKeyPem(EVP_PKEY* key, Bytes* pem);
Status LoadServiceIdentity(const Store& store, const std::string& id, PkeyPtr* key, Bytes* certDer);

}  // namespace softoes
