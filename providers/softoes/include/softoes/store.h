// The softoes store: one directory holding the seals, the signers' and
// makers' keys with their certificates, and the trusted roots.
//
//   <dir>/store.json          the index: its format version, options, every
//                             file with its SM3 digest, the seals, the
//                             identities (with their count of wrong PINs),
//                             the trusted roots, the SO PIN's recovery key
//   <dir>/.lock               taken shared to read, exclusively to write
//   <dir>/.change.json        while a change is under way: the files it adds
//                             or removes
//   <dir>/seals/<esID>.seal   DER seals
//   <dir>/identities/<id>.crt DER certificates
//   <dir>/identities/<id>.key PEM encrypted PKCS#8 keys (PBES2); a new key
//                             for the same ID takes the name <id>@N.key
//   <dir>/identities/<id>.escrow the key encrypted to the recovery key
//   <dir>/trust/<sha256>.crt  DER trusted roots
//
// A change is safe against a crash at any moment: its files go under names
// the index does not use yet, the change record names them, the new index
// replaces the old one in one rename, and only then do the files it no
// longer names go. Opening the store for writing ends a change that was cut
// short: what the change record names and the index does not is removed,
// with stale temporary files. A file is read only when its digest matches
// the index, so a file changed, replaced or removed by anything but
// softoes-util is reported as such. The store's directory and files are
// private to their owner.
#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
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

// ---- Secrets ----

// A PIN in memory: one buffer of its own, overwritten before it is given
// back (when the secret grows, is wiped or goes); moving hands the buffer
// over, leaving no copy behind. `Allocator` is there for the tests, which watch
// what is given back.
template <typename Allocator = std::allocator<char>>
class BasicSecret {
 public:
  BasicSecret() = default;
  // From text the caller then wipes (a literal, a std::string).
  BasicSecret(std::string_view text) { Assign(text); }  // NOLINT: implicit, as a string would be
  BasicSecret& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  BasicSecret(BasicSecret&& other) noexcept { Take(other); }
  BasicSecret& operator=(BasicSecret&& other) noexcept {
    if (this != &other) {
      Release();
      Take(other);
    }
    return *this;
  }
  // A copy is a secret of its own, wiped as this one is.
  BasicSecret(const BasicSecret& other) { Append(other.m_data, other.m_size); }
  BasicSecret& operator=(const BasicSecret& other) {
    if (this != &other) Assign(other.View());
    return *this;
  }
  ~BasicSecret() { Release(); }

  void Assign(std::string_view text) {
    Wipe();
    Append(text.data(), text.size());
  }
  void Append(const char* data, std::size_t size) {
    if (size == 0) return;
    if (m_size + size > m_capacity) Grow(m_size + size);
    std::memcpy(m_data + m_size, data, size);
    m_size += size;
  }
  void PushBack(char c) { Append(&c, 1); }
  void PopBack() {
    if (m_size > 0) OPENSSL_cleanse(m_data + --m_size, 1);
  }
  // Empty, with every byte it held overwritten; the buffer stays for reuse.
  void Wipe() {
    if (m_data != nullptr) OPENSSL_cleanse(m_data, m_capacity);
    m_size = 0;
  }

  std::string_view View() const { return std::string_view(m_data, m_size); }
  operator std::string_view() const { return View(); }  // NOLINT: read where a PIN is read
  const char* data() const { return m_data; }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  bool operator==(const BasicSecret& other) const { return View() == other.View(); }

 private:
  void Grow(std::size_t needed) {
    std::size_t capacity = m_capacity < 64 ? 64 : m_capacity;
    while (capacity < needed) capacity *= 2;
    char* bigger = m_allocator.allocate(capacity);
    if (m_size > 0) std::memcpy(bigger, m_data, m_size);
    Release();
    m_data = bigger;
    m_capacity = capacity;
  }
  // Keeps the size: Grow copies it on.
  void Release() {
    if (m_data == nullptr) return;
    OPENSSL_cleanse(m_data, m_capacity);
    m_allocator.deallocate(m_data, m_capacity);
    m_data = nullptr;
    m_capacity = 0;
  }
  void Take(BasicSecret& other) {
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
  }

  Allocator m_allocator;
  char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};
using Secret = BasicSecret<>;

// The environment variable `name` (UTF-8) into `value`, the copies made on
// the way wiped; false when it is not set.
bool ReadSecretFromEnvironment(const std::string& name, Secret* value);

// The store directory: SOFTOES_DIR, else `configured` (the "store" member of
// the component's options, UTF-8), else $XDG_DATA_HOME/softoes, else
// ~/.local/share/softoes (on Windows %LOCALAPPDATA%\softoes, in the user's
// profile). Empty when none of them is set.
std::filesystem::path LocateStore(const std::string& configured = std::string());

enum class KeyKdf { kPbkdf2, kScrypt };
enum class KeyCipher { kAes256Cbc, kSm4Cbc };

// A PIN set from now on (a new key's, a changed one, the SO PIN) has at
// least the store's minimum of bytes, never below kMinPinLength; any PIN
// has at most kMaxPinLength. Keys whose PIN was set before keep it.
inline constexpr int kMinPinLength = 4;
inline constexpr int kMaxPinLength = 256;
// Where time-stamps come from, and whether signing asks for one. A TSA
// stamps unattended, as a server does: its key is encrypted under a PIN like
// every other key, and the component takes that PIN from the environment
// variable `pinEnv` names, in the process that loaded it, so that no PIN is
// asked for a time-stamp. The store keeps the variable's name, never the PIN.
struct TimeStampSettings {
  std::string identity;      // a TSA identity of the store, or
  std::string url;           // an RFC 3161 TSA over HTTP(S)
  std::string pinEnv;        // with `identity`: the variable that holds its PIN
  std::string hash = "sm3";  // the imprint's hash algorithm asked of a TSA over HTTP: "sm3" or "sha256"
  int timeoutSeconds = 30;
  bool onSign = false;  // Sign and RawSign add a token to the values they make
};

struct StoreOptions {
  int maxPinTries = 5;
  int minPinLength = kMinPinLength;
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
  // The key encrypted to the SO's recovery key, which lets the SO reset
  // its PIN; empty for a key made while the store had no SO PIN.
  std::string escrowFile;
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

// The administrator (SO) PIN: it opens the store's recovery key, an SM2 key
// to which every key made since is encrypted as well.
struct SoEntry {
  std::string keyPem;     // the recovery key, encrypted PKCS#8 under the SO PIN
  std::string publicKey;  // its SubjectPublicKeyInfo, DER in hex
  int failures = 0;       // wrong SO PINs in a row
};

// What `Store::Inspect` finds.
struct StoreProblem {
  enum class Kind {
    kMissing,           // the index names the file; it is not there
    kChanged,           // its digest is not the index's
    kEntryWithoutFile,  // a seal, identity or root names a file the index does not list
    kNotIndexed,        // a file in a store folder the index does not name
    kTemporary,         // a temporary file a writer left behind
    kUnfinishedChange,  // the change record of a change that was cut short
    kFolderMissing,     // seals/, identities/ or trust/ is not there
    kUnencryptedKey,    // a key kept in the clear (a TSA's, made before TSAs had PINs)
  };
  Kind kind;
  std::string file;  // relative to the store
  std::string id;    // kUnencryptedKey: the identity whose key it is
  // Missing and changed files make some use of the store fail; the rest is
  // what a cut-short change leaves, which the next change clears, or a key
  // in the clear, which only that key's use refuses (set-pin mends it).
  bool Damages() const { return kind == Kind::kMissing || kind == Kind::kChanged || kind == Kind::kEntryWithoutFile; }
  const char* KindName() const;  // "missing", "changed", ... as check prints them
  std::string Text() const;      // the file and what is wrong with it
};

struct StoreReport {
  std::vector<StoreProblem> problems;
  // Files and folders of the store others than the owner may read or write.
  std::vector<std::string> warnings;
  bool Damaged() const {
    for (const StoreProblem& problem : problems) {
      if (problem.Damages()) return true;
    }
    return false;
  }
};

class Store {
 public:
  enum class Access { kRead, kWrite };

  // Creates a store with an SO PIN (empty: none, as in stores made before
  // SO PINs). The directory may exist when it is empty or holds a store
  // whose creation was cut short; its mode is changed only when it is
  // created here.
  static Status Create(const std::filesystem::path& dir, const StoreOptions& options, std::string_view soPin);
  // Opens the store and holds its lock, shared or exclusive, until
  // destroyed. Opening for writing first ends a change that was cut short.
  static Status Open(const std::filesystem::path& dir, Access access, std::unique_ptr<Store>* store);

  // Called with the name of each step of a change once it is done
  // ("journal", "file", "index", "remove", "folders"): softoes-util's crash
  // tests stop there. Null (the default) for none.
  using StepHook = void (*)(const char* step);
  static void SetStepHook(StepHook hook);

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& Dir() const { return m_dir; }
  const StoreOptions& Options() const { return m_options; }
  int Version() const { return m_version; }  // of the index as read (1: before SO PINs)
  const std::vector<SealEntry>& Seals() const { return m_seals; }
  const std::vector<IdentityEntry>& Identities() const { return m_identities; }
  const std::vector<TrustEntry>& Trust() const { return m_trust; }
  const SoEntry* So() const { return m_hasSo ? &m_so : nullptr; }
  bool IsSoLocked() const { return m_hasSo && m_so.failures >= m_options.maxPinTries; }

  const SealEntry* FindSeal(const std::string& idOrName) const;
  const IdentityEntry* FindIdentity(const std::string& id) const;
  bool IsLocked(const IdentityEntry& identity) const { return identity.failures >= m_options.maxPinTries; }

  // A file of the index, refused when its digest does not match.
  Status ReadFile(const std::string& relative, Bytes* out) const;
  // The trusted roots' certificates.
  Status ReadTrustedRoots(std::vector<Bytes>* roots) const;

  // Every problem of the files against the index, and the files others
  // may read or write.
  Status Inspect(StoreReport* report) const;
  // The store's folders and files others may read or write, for people.
  std::vector<std::string> AccessWarnings() const;
  // What opening for writing removed: the files of a change that was cut
  // short, stale temporary files.
  const std::vector<std::string>& Cleaned() const { return m_cleaned; }
  // Removes what the index does not name from the store's folders and
  // makes the folders that are missing (write access only).
  Status RemoveLeftovers(std::vector<std::string>* removed);

  // Changes (write access only) are kept until Commit, which makes them
  // all at once.
  Status AddSeal(const SealEntry& entry, const Bytes& der);
  // `escrow` empty: the key has no copy for the SO.
  Status AddIdentity(const IdentityEntry& entry, const Bytes& certDer, const Bytes& keyPem, const Bytes& escrow);
  Status ReplaceKey(const std::string& id, const Bytes& keyPem);
  Status SetEscrow(const std::string& id, const Bytes& escrow);
  Status SetFailures(const std::string& id, int failures);
  Status SetSo(const SoEntry& so);
  Status SetSoFailures(int failures);
  Status AddTrust(const TrustEntry& entry, const Bytes& certDer);
  Status RemoveTrust(const std::string& fingerprint);
  // A changed key file taken as it is now, for a store whose key was
  // replaced behind the index's back (repair --adopt-key checks the key
  // first).
  Status AdoptFile(const std::string& relative);
  Status SetTimeStamp(const TimeStampSettings& settings);
  Status Commit();

  // Identity IDs: 1..64 of letters, digits, '.', '_' and '-', not starting
  // with '.' or '-' (they name files).
  static bool IsValidId(const std::string& id);

  // Parses index bytes as Open does (for the fuzzer): false when they are
  // not an index this version reads.
  static bool ParsesAsIndex(const Bytes& bytes);
  // The files a change record names that lie in the store's folders; none
  // when the bytes are not a change record.
  static std::vector<std::string> ChangeRecordFiles(const Bytes& bytes);

 private:
  // The cache reads the index as Open does and keeps what it parsed.
  friend class StoreCache;
  friend class StoreIndex;
  struct Lock;
  struct PendingFile {
    std::string relative;
    Bytes bytes;
  };
  explicit Store(std::filesystem::path dir);
  static std::filesystem::path IndexPath(const std::filesystem::path& dir);
  static std::filesystem::path LockPath(const std::filesystem::path& dir);
  static Status ReadIndex(const std::filesystem::path& dir, Bytes* bytes);
  Status Load();
  Status Parse(const Bytes& bytes);
  void FinishCutShortChange();
  Status Stage(const std::string& relative, const Bytes& bytes);
  std::string NewFileName(const std::string& stem, const std::string& extension) const;
  const std::string* Digest(const std::string& relative) const;
  bool NamesIndexedFile(const std::filesystem::path& path) const;
  void Unname(const std::string& relative);
  Status Writable() const;
  std::string SaveIndex() const;
  Status WriteIndex();

  std::filesystem::path m_dir;
  std::unique_ptr<Lock> m_lock;
  bool m_writable = false;
  int m_version = 0;
  StoreOptions m_options;
  std::vector<std::pair<std::string, std::string>> m_files;  // relative path, SM3 hex (with the changes)
  std::vector<std::string> m_committedFiles;                 // what the index on disk names
  std::vector<PendingFile> m_pending;                        // new files, written by Commit
  std::vector<SealEntry> m_seals;
  std::vector<IdentityEntry> m_identities;
  std::vector<TrustEntry> m_trust;
  bool m_hasSo = false;
  SoEntry m_so;
  std::vector<std::string> m_cleaned;
};

// ---- Keys ----

// PEM of the key as encrypted PKCS#8 (PBES2 with the store's KDF and cipher).
Status EncryptKey(EVP_PKEY* key, std::string_view pin, const StoreOptions& options, Bytes* pem);
// SOFTOES_ERR_PIN_INCORRECT when the PIN does not open it;
// SOFTOES_ERR_KEY_UNENCRYPTED for a key kept in the clear.
Status DecryptKey(const Bytes& pem, std::string_view pin, PkeyPtr* key);
// A key file written in the clear (PEM "PRIVATE KEY"), as time-stamping
// authorities' keys were before they had PINs: such a key is never used.
bool IsUnencryptedKey(const Bytes& pem);
// A PIN given to open a key: refuses an empty PIN and one above 256 bytes.
Status CheckPin(std::string_view pin);
// A PIN being set: at least the store's minimum (and kMinPinLength), at
// most kMaxPinLength bytes.
Status CheckNewPin(std::string_view pin, const StoreOptions& options);

// Opens an identity's key with its PIN on a store opened for writing: refused
// while the identity is locked; a wrong PIN is counted (and locks the key at
// the store's limit), a right one clears the count. The key must belong to
// the identity's certificate, which `certDer` (unless null) receives.
Status UnlockIdentity(Store& store, const std::string& id, std::string_view pin, PkeyPtr* key,
                      Bytes* certDer = nullptr);

// A fresh recovery key under the SO PIN (which CheckNewPin has passed).
Status MakeSo(std::string_view soPin, const StoreOptions& options, SoEntry* so);
// Opens the recovery key with the SO PIN, counted as UnlockIdentity counts.
Status UnlockSo(Store& store, std::string_view soPin, PkeyPtr* recoveryKey);
// The key encrypted to the recovery key (SM2 encryption of its PKCS#8).
Status EscrowKey(EVP_PKEY* key, const SoEntry& so, Bytes* escrow);
Status RecoverKey(EVP_PKEY* recoveryKey, const Bytes& escrow, PkeyPtr* key);

// The identity `id` (null: the index has none) as a time-stamping
// authority. Its key opens as any other, with UnlockIdentity.
Status CheckTsaIdentity(const IdentityEntry* identity, const std::string& id);

}  // namespace softoes
