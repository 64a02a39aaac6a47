/*
 * Keeps seals, identities and trusted roots as files in three folders, beside a JSON index that
 * names each file with its SM3 digest. Create and Open take the lock file and hold it while the
 * Store lives; Open then parses the index and, for a writer, clears up a change that was cut
 * short. The adding, replacing and setting methods change memory only: m_files holds the names as
 * they will be, m_pending the bytes not yet written, m_committedFiles the names in the index on
 * disk. Commit compares these and brings the disk into line. ReadFile checks bytes from disk
 * against their digest.
 */
#include "softoes/store.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "ca_widetext.h"
#include "platform.h"

namespace softoes {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// A number of the index that must be a whole number an int holds (tries,
// lengths, a version, seconds). A fraction or a number beyond int is
// damage, as a member of the wrong type is: converting it would be
// undefined.
struct NotAnInt {};
int IntOf(const Json& value) {
  if (!value.is_number()) return value.get<int>();  // throws: the wrong type
  // The JSON parser keeps whole numbers without a minus sign as unsigned and negative ones as
  // signed, so each is compared in its own type before the cast. 3000000000 is above INT_MAX
  // (2147483647) and falls through to the throw.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX))
      return static_cast<int>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    if (number >= INT_MIN && number <= INT_MAX) return static_cast<int>(number);
  }
  // Numbers written with a fraction or exponent end here as well, even 2.0, which the parser keeps
  // as floating point.
  throw NotAnInt{};
}

constexpr char kIndexFile[] = "store.json";
constexpr char kLockFile[] = ".lock";
constexpr char kChangeFile[] = ".change.json";
// Version 1 named its format "softoes-store-1" and had no version member;
// version 2 added the SO PIN, the PIN minimum and key escrow.
constexpr char kFormatV1[] = "softoes-store-1";
constexpr char kFormat[] = "softoes-store";
// The version SaveIndex writes and the highest one Parse accepts. A version 1 store therefore
// becomes version 2 with its first Commit.
constexpr int kVersion = 2;
constexpr char kChangeFormat[] = "softoes-store-change";
// IsStoreFile has its own list of these names: a folder added here only would have its files
// refused by Parse and ReadFile.
constexpr const char* kFolders[] = {"seals", "identities", "trust"};
// Index files are small; anything much larger is not one of ours.
constexpr std::uintmax_t kMaxIndexSize = 16 * 1024 * 1024;
// Applies to each stored file when it is read, not to the store as a whole.
constexpr std::uintmax_t kMaxFileSize = 64 * 1024 * 1024;

// One hook for the whole process, called after each stage of Create, Commit and RemoveLeftovers
// with the stage's name, such as "journal" or "index". It is a plain pointer without a lock, so
// set it before other threads use a store.
Store::StepHook g_stepHook = nullptr;

void Step(const char* name) {
  if (g_stepHook != nullptr) g_stepHook(name);
}

// The words the index stores for these settings. Parse compares with the same words and takes any
// other for PBKDF2, AES-256-CBC or a signer, so a word changed here would change what existing
// stores mean.
const char* KdfName(KeyKdf kdf) { return kdf == KeyKdf::kScrypt ? "scrypt" : "pbkdf2"; }
const char* CipherName(KeyCipher cipher) { return cipher == KeyCipher::kSm4Cbc ? "sm4-cbc" : "aes-256-cbc"; }
const char* RoleName(IdentityRole role) {
  return role == IdentityRole::kCa ? "ca" : role == IdentityRole::kTsa ? "tsa" : "signer";
}
IdentityRole RoleNamed(const std::string& name) {
  return name == "ca" ? IdentityRole::kCa : name == "tsa" ? IdentityRole::kTsa : IdentityRole::kSigner;
}

// The size is checked before reading, so a file above the limit is not loaded. A file exactly at
// the limit passes. On a read error `out` may hold a part of the file; use it only when the result
// is true.
bool ReadWhole(const fs::path& file, std::uintmax_t limit, Bytes* out) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error || size > limit) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A relative file name of the index: one of our folders, one '/' and a plain
// name, written the one way the folder listing shows it, so that an edited
// index can neither point outside the store nor give a file a second name
// ("seals//a.seal", "seals/a.seal." on Windows).
bool IsStoreFile(const std::string& relative) {
  const std::size_t slash = relative.find('/');
  if (slash == std::string::npos) return false;
  const std::string folder = relative.substr(0, slash);
  if (folder != "seals" && folder != "identities" && folder != "trust") return false;
  const std::string name = relative.substr(slash + 1);
  // No leading dot rules out "seals/..", the lock file's kind of name and temporary files.
  // Backslash and colon are refused because Windows reads them as a separator and as a drive or
  // stream mark.
  return !name.empty() && name[0] != '.' && name.find_first_of("/\\:") == std::string::npos && name.back() != '.' &&
         name.back() != ' ';
}

// The temporary files of an atomic write: "." + the target's name, then
// ".tmp" (or ".oes-tmp-", as the shared writer names them) and whatever
// makes the name unique.
bool IsTemporaryName(const std::string& name) {
  // ".a1.seal.tmp7" matches; "a1.tmp" has no leading dot and does not, and neither do ".lock" and
  // ".change.json". IsStoreFile refuses a leading dot, so no indexed file can match.
  return name.size() > 1 && name[0] == '.' &&
         (name.find(".tmp") != std::string::npos || name.find(".oes-tmp-") != std::string::npos);
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Looks at a link itself, so a link whose target is gone still counts: the name is taken.
bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

}  // namespace

std::string Status::Message() const {
  const char* text = SoftoesCodeMessage(code);
  std::string message = text != nullptr ? text : "unknown error";
  if (!detail.empty()) message += ": " + detail;
  return message;
}

// Short fixed words for programs to compare; Text gives the sentence for people. Both switches
// have no default, so that a compiler can warn when a new kind is left out.
const char* StoreProblem::KindName() const {
  switch (kind) {
    case Kind::kMissing:
      return "missing";
    case Kind::kChanged:
      return "changed";
    case Kind::kEntryWithoutFile:
      return "entry-without-file";
    case Kind::kNotIndexed:
      return "not-indexed";
    case Kind::kTemporary:
      return "temporary";
    case Kind::kUnfinishedChange:
      return "unfinished-change";
    case Kind::kFolderMissing:
      return "folder-missing";
    case Kind::kUnencryptedKey:
      return "unencrypted-key";
  }
  return "unknown";
}

std::string StoreProblem::Text() const {
  switch (kind) {
    case Kind::kMissing:
      return file + ": named by the index, but not there";
    case Kind::kChanged:
      return file + ": changed (its SM3 digest is not the index's)";
    case Kind::kEntryWithoutFile:
      return file + ": named by an entry of the index, but not in its list of files";
    case Kind::kNotIndexed:
      return file + ": not named by the index";
    case Kind::kTemporary:
      return file + ": a temporary file a writer left behind";
    case Kind::kUnfinishedChange:
      return file + ": a change was cut short (the next change or softoes-util repair finishes it)";
    case Kind::kFolderMissing:
      return file + ": the folder is missing";
    // The one kind that uses `id` as well; Inspect leaves it empty for the others.
    case Kind::kUnencryptedKey:
      return file + ": the key of " + id +
             " is kept unencrypted (a time-stamping authority made before they had PINs), and is not used; give it a "
             "PIN with softoes-util set-pin --id " +
             id;
  }
  return file;
}

// The first that is set and not empty wins: SOFTOES_DIR, the configured path, XDG_DATA_HOME, then
// the system's own place. With only HOME=/home/u the result is /home/u/.local/share/softoes. With
// nothing set the path is empty, which Create and Open refuse.
fs::path LocateStore(const std::string& configured) {
  // Paths are UTF-8 text; u8path makes them the system's own (UTF-16 on
  // Windows).
  std::string value;
  if (CA_GetEnv("SOFTOES_DIR", &value) && !value.empty()) return fs::u8path(value);
  if (!configured.empty()) return fs::u8path(configured);
  if (CA_GetEnv("XDG_DATA_HOME", &value) && !value.empty()) return fs::u8path(value) / "softoes";
#if defined(_WIN32)
  if (CA_GetEnv("LOCALAPPDATA", &value) && !value.empty()) return fs::u8path(value) / "softoes";
#else
  if (CA_GetEnv("HOME", &value) && !value.empty()) return fs::u8path(value) / ".local" / "share" / "softoes";
#endif
  return fs::path();
}

// Completed only here, so the store's header does not need platform.h. The Store destructor is
// defined below for the same reason: it needs the complete type.
struct Store::Lock {
  platform::FileLock file;
};

Store::Store(fs::path dir) : m_dir(std::move(dir)), m_lock(new Lock) {}
Store::~Store() = default;

void Store::SetStepHook(StepHook hook) { g_stepHook = hook; }

// An ID becomes part of a file name. A leading dot would make a name IsStoreFile refuses, and '@'
// has to stay out because NewFileName uses it to number further files of the same ID.
bool Store::IsValidId(const std::string& id) {
  if (id.empty() || id.size() > 64 || id[0] == '.' || id[0] == '-') return false;
  for (char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

namespace {

// What a store whose creation was cut short may hold: the lock, the
// folders (empty but for temporary files) and temporary files.
bool HoldsOnlyAnUnfinishedStore(const fs::path& dir) {
  // A folder holding .lock and an empty "seals" passes; one stray file such as notes.txt, or a
  // real file inside "seals", makes it false. An error while listing also gives false, so a folder
  // that cannot be fully read is not taken over.
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().u8string();
    if (name == kLockFile || IsTemporaryName(name)) continue;
    if (std::find_if(std::begin(kFolders), std::end(kFolders), [&](const char* f) { return name == f; }) ==
        std::end(kFolders)) {
      return false;
    }
    for (fs::directory_iterator inner(it->path(), error), innerEnd; !error && inner != innerEnd;
         inner.increment(error)) {
      if (!IsTemporaryName(inner->path().filename().u8string())) return false;
    }
    if (error) return false;
  }
  return !error;
}

// Removes the temporary files in the store's folder and its folders.
void RemoveTemporaryFiles(const fs::path& dir, std::vector<std::string>* removed) {
  // Only for a caller that holds the exclusive lock: another writer's temporary file would be
  // removed under it otherwise. Folders are left alone, and a file that cannot be removed is
  // skipped and not listed.
  auto sweep = [&](const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().u8string();
      std::error_code ignored;
      if (IsTemporaryName(name) && !it->is_directory(ignored) && fs::remove(it->path(), ignored)) {
        removed->push_back(prefix + name);
      }
    }
  };
  sweep(dir, "");
  for (const char* folder : kFolders) sweep(dir / folder, std::string(folder) + "/");
}

}  // namespace

// Refuses bad options and folders in use before it touches the disk, then makes the folders under
// the exclusive lock and commits an empty index. An empty SO PIN makes a store without a recovery
// key.
Status Store::Create(const fs::path& dir, const StoreOptions& options, std::string_view soPin) {
  if (dir.empty()) return Failure(SOFTOES_ERR_STORE_MISSING, "no store directory given");
  if (options.maxPinTries < 1 || options.maxPinTries > 100) {
    return Failure(SOFTOES_ERR_ARGUMENT, "the number of PIN tries must lie between 1 and 100");
  }
  if (options.minPinLength < kMinPinLength || options.minPinLength > kMaxPinLength) {
    return Failure(SOFTOES_ERR_ARGUMENT, "the PIN minimum must lie between 4 and 256 bytes");
  }
  std::error_code error;
  if (fs::exists(dir / kIndexFile, error)) return Failure(SOFTOES_ERR_STORE_EXISTS, dir.u8string());
  // Checked before the lock file is made, so that a folder refused is left
  // as it was.
  if (fs::is_directory(dir, error) && !HoldsOnlyAnUnfinishedStore(dir)) {
    return Failure(SOFTOES_ERR_STORE_NOT_EMPTY, dir.u8string());
  }
  std::string why;
  bool created = false;
  if (!platform::MakePrivateDirectory(dir, &created, &why)) return Failure(SOFTOES_ERR_STORE_IO, why);
  Store store(dir);
  if (!store.m_lock->file.Acquire(dir / kLockFile, true, &why)) return Failure(SOFTOES_ERR_STORE_LOCK, why);
  // Looked at again under the lock, since another process may have finished creating the store
  // between the first look and Acquire.
  if (fs::exists(dir / kIndexFile, error)) return Failure(SOFTOES_ERR_STORE_EXISTS, dir.u8string());
  RemoveTemporaryFiles(dir, &store.m_cleaned);
  for (const char* folder : kFolders) {
    bool made = false;
    if (!platform::MakePrivateDirectory(dir / folder, &made, &why)) return Failure(SOFTOES_ERR_STORE_IO, why);
  }
  Step("folders");
  store.m_options = options;
  // Commit goes through Writable, which refuses a store without this flag.
  store.m_writable = true;
  store.m_version = kVersion;
  if (!soPin.empty()) {
    Status status = MakeSo(soPin, options, &store.m_so);
    // Leaves the folders and the lock file but no index, a state HoldsOnlyAnUnfinishedStore
    // accepts on the next run.
    if (!status.ok()) return status;
    store.m_hasSo = true;
  }
  // The index is the last thing written: a store without one is no store,
  // and init can be run again.
  return store.Commit();
}

// Readers share the lock and a writer has it alone, for as long as the Store exists, so keep a
// writing Store short-lived. `out` is set only on success.
Status Store::Open(const fs::path& dir, Access access, std::unique_ptr<Store>* out) {
  if (dir.empty()) return Failure(SOFTOES_ERR_STORE_MISSING, "no store directory configured");
  std::error_code error;
  // Checked before the lock is taken, because Acquire creates the lock file and would leave one in
  // a folder that is no store.
  if (!fs::is_directory(dir, error) || !fs::exists(dir / kIndexFile, error)) {
    return Failure(SOFTOES_ERR_STORE_MISSING, dir.u8string());
  }
  std::unique_ptr<Store> store(new Store(dir));
  std::string why;
  if (!store->m_lock->file.Acquire(dir / kLockFile, access == Access::kWrite, &why)) {
    return Failure(SOFTOES_ERR_STORE_LOCK, why);
  }
  store->m_writable = access == Access::kWrite;
  Status status = store->Load();
  if (!status.ok()) return status;
  // Needs the parsed index to tell leftovers from files in use, and the exclusive lock to remove
  // them. A reader skips it and sees the index that is in place.
  if (store->m_writable) store->FinishCutShortChange();
  *out = std::move(store);
  return Status();
}

std::vector<std::string> Store::ChangeRecordFiles(const Bytes& bytes) {
  std::vector<std::string> names;
  // With exceptions turned off, broken text parses to a discarded value, which is not an object;
  // the result is then an empty list.
  const Json change = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  auto format = change.is_object() ? change.find("format") : change.end();
  if (format == change.end() || !format->is_string() || format->get<std::string>() != kChangeFormat) return names;
  auto files = change.find("files");
  if (files == change.end() || !files->is_array()) return names;
  for (const Json& file : *files) {
    // Only names of the store's folders: a record is outside data too.
    if (file.is_string() && IsStoreFile(file.get<std::string>())) names.push_back(file.get<std::string>());
  }
  return names;
}

// Tries the bytes on a throwaway Store without folder or lock, so nothing on disk is read or
// changed.
bool Store::ParsesAsIndex(const Bytes& bytes) {
  Store store{fs::path()};
  return store.Parse(bytes).ok();
}

fs::path Store::IndexPath(const fs::path& dir) { return dir / kIndexFile; }
fs::path Store::LockPath(const fs::path& dir) { return dir / kLockFile; }

// Takes no lock itself; Load relies on the one Open acquired.
Status Store::ReadIndex(const fs::path& dir, Bytes* bytes) {
  if (!ReadWhole(dir / kIndexFile, kMaxIndexSize, bytes)) {
    return Failure(SOFTOES_ERR_STORE_IO, (dir / kIndexFile).u8string());
  }
  return Status();
}

Status Store::Load() {
  Bytes bytes;
  Status status = ReadIndex(m_dir, &bytes);
  return status.ok() ? Parse(bytes) : status;
}

// Appends to the lists, so it needs a Store that is still empty. After a failure the members are
// half filled: Open then drops the Store instead of handing it out.
Status Store::Parse(const Bytes& bytes) {
  const Json index = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  auto damaged = [](const std::string& what) { return Failure(SOFTOES_ERR_STORE_DAMAGED, what); };
  if (!index.is_object()) return damaged("not a softoes store index");
  try {
    const std::string format = index.value("format", "");
    if (format == kFormatV1) {
      m_version = 1;
    } else if (format == kFormat) {
      m_version = IntOf(index.at("version"));
      if (m_version < 2) return damaged("the index's version is not one softoes writes");
      // Refused instead of read in part: the next Commit would write the index again without the
      // members this version does not know.
      if (m_version > kVersion) {
        return damaged("the store is of version " + std::to_string(m_version) + ", made by a newer softoes-util");
      }
    } else {
      return damaged("not a softoes store index");
    }
    m_options.maxPinTries = IntOf(index.at("maxPinTries"));
    m_options.vendorId = index.at("vendorId").get<std::string>();
    m_options.kdf = index.at("kdf").get<std::string>() == "scrypt" ? KeyKdf::kScrypt : KeyKdf::kPbkdf2;
    m_options.cipher = index.at("cipher").get<std::string>() == "sm4-cbc" ? KeyCipher::kSm4Cbc : KeyCipher::kAes256Cbc;
    // A version 1 index has neither member, so the default minimum of StoreOptions stays, and the
    // range check at the end covers it too.
    if (m_version >= 2) {
      m_options.minPinLength = IntOf(index.at("minPinLength"));
      if (auto so = index.find("so"); so != index.end()) {
        m_so.keyPem = so->at("key").get<std::string>();
        m_so.publicKey = so->at("public").get<std::string>();
        m_so.failures = IntOf(so->at("failures"));
        m_hasSo = true;
      }
    }
    for (const auto& item : index.at("files").items()) {
      if (!IsStoreFile(item.key())) return damaged("the index names a file outside the store");
      m_files.emplace_back(item.key(), item.value().get<std::string>());
      // The starting point Commit later compares m_files with to find which files to remove.
      m_committedFiles.push_back(item.key());
    }
    // The JSON type keeps members in the order written, so entries keep their order through load
    // and save.
    for (const auto& item : index.at("seals").items()) {
      SealEntry seal;
      seal.id = item.key();
      seal.name = item.value().at("name").get<std::string>();
      seal.file = item.value().at("file").get<std::string>();
      seal.layout = item.value().at("layout").get<std::string>();
      m_seals.push_back(std::move(seal));
    }
    for (const auto& item : index.at("identities").items()) {
      IdentityEntry identity;
      identity.id = item.key();
      identity.role = RoleNamed(item.value().at("role").get<std::string>());
      identity.name = item.value().at("name").get<std::string>();
      identity.certFile = item.value().at("cert").get<std::string>();
      identity.keyFile = item.value().at("key").get<std::string>();
      // Optional: an empty name means that no copy of the key was made for the SO.
      identity.escrowFile = item.value().value("escrow", "");
      identity.failures = IntOf(item.value().at("failures"));
      m_identities.push_back(std::move(identity));
    }
    // Stores made before time-stamps have no settings for them.
    if (const auto stamp = index.find("timeStamp"); stamp != index.end()) {
      TimeStampSettings& t = m_options.timeStamp;
      t.identity = stamp->value("identity", "");
      t.url = stamp->value("url", "");
      t.pinEnv = stamp->value("pinEnv", "");
      t.hash = stamp->value("hash", "sm3");
      // Goes through IntOf because value() with an int default would quietly cut a fraction such
      // as 2.5 to 2.
      t.timeoutSeconds = stamp->contains("timeoutSeconds") ? IntOf(stamp->at("timeoutSeconds")) : 30;
      t.onSign = stamp->value("onSign", false);
    }
    for (const auto& item : index.at("trust").items()) {
      TrustEntry trust;
      trust.fingerprint = item.key();
      trust.name = item.value().at("name").get<std::string>();
      trust.file = item.value().at("file").get<std::string>();
      m_trust.push_back(std::move(trust));
    }
  } catch (const Json::exception&) {
    return damaged("a member of the index is missing or of the wrong type");
  } catch (const NotAnInt&) {
    return damaged("a number of the index is not a whole number in range");
  }
  if (m_options.maxPinTries < 1) return damaged("the number of PIN tries is not positive");
  if (m_options.minPinLength < kMinPinLength || m_options.minPinLength > kMaxPinLength) {
    return damaged("the PIN minimum lies outside 4..256");
  }
  return Status();
}

// The change record names every file the change adds or removes. Whether
// the new index was in place or not when the change stopped, what it names
// is the store, and the record's files it does not name are the change's
// leftovers: new files of a change that never took effect, or old files
// of one that did.
void Store::FinishCutShortChange() {
  const fs::path record = m_dir / kChangeFile;
  if (Exists(record)) {
    Bytes bytes;
    // If the record cannot be read or is not one, no file is removed on its word, only the record
    // itself. Files the change left then show as not indexed, and RemoveLeftovers takes them.
    if (ReadWhole(record, kMaxIndexSize, &bytes)) {
      for (const std::string& name : ChangeRecordFiles(bytes)) {
        std::error_code error;
        if (!NamesIndexedFile(m_dir / fs::u8path(name)) && fs::remove(m_dir / fs::u8path(name), error)) {
          m_cleaned.push_back(name);
        }
      }
      // The removals are made durable before the record goes. The other way round, a power cut
      // could bring a file back with no record left to name it.
      for (const char* folder : kFolders) platform::SyncDirectory(m_dir / folder);
    }
    std::error_code error;
    fs::remove(record, error);
    platform::SyncDirectory(m_dir);
  }
  // Under the exclusive lock no write is under way: every temporary file is
  // stale.
  RemoveTemporaryFiles(m_dir, &m_cleaned);
}

// Writes what Parse reads, from the state in memory, including staged files that are not on disk
// yet. A member added here needs its counterpart in Parse.
std::string Store::SaveIndex() const {
  Json index;
  index["format"] = kFormat;
  index["version"] = kVersion;
  index["vendorId"] = m_options.vendorId;
  index["maxPinTries"] = m_options.maxPinTries;
  index["minPinLength"] = m_options.minPinLength;
  index["kdf"] = KdfName(m_options.kdf);
  index["cipher"] = CipherName(m_options.cipher);
  if (m_hasSo) index["so"] = {{"key", m_so.keyPem}, {"public", m_so.publicKey}, {"failures", m_so.failures}};
  const TimeStampSettings& stamp = m_options.timeStamp;
  // Settings with neither an identity nor a URL are left out whole, so setting both empty removes
  // the section.
  if (!stamp.identity.empty() || !stamp.url.empty()) {
    index["timeStamp"] = {{"identity", stamp.identity},
                          {"url", stamp.url},
                          {"pinEnv", stamp.pinEnv},
                          {"hash", stamp.hash},
                          {"timeoutSeconds", stamp.timeoutSeconds},
                          {"onSign", stamp.onSign}};
  }
  Json files = Json::object();
  for (const auto& file : m_files) files[file.first] = file.second;
  index["files"] = files;
  Json seals = Json::object();
  for (const SealEntry& seal : m_seals) {
    seals[seal.id] = {{"name", seal.name}, {"file", seal.file}, {"layout", seal.layout}};
  }
  index["seals"] = seals;
  Json identities = Json::object();
  for (const IdentityEntry& identity : m_identities) {
    Json entry = {{"role", RoleName(identity.role)},
                  {"name", identity.name},
                  {"cert", identity.certFile},
                  {"key", identity.keyFile}};
    if (!identity.escrowFile.empty()) entry["escrow"] = identity.escrowFile;
    entry["failures"] = identity.failures;
    identities[identity.id] = entry;
  }
  index["identities"] = identities;
  Json trust = Json::object();
  for (const TrustEntry& entry : m_trust) trust[entry.fingerprint] = {{"name", entry.name}, {"file", entry.file}};
  index["trust"] = trust;
  // Names come from certificates and users: replace what is not UTF-8
  // rather than fail.
  return index.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// All IDs are tried before any name: if one seal has the ID "x1" and another is named "x1", the
// first is found. Among equal names the earliest entry wins. The pointer is good until the list of
// seals changes.
const SealEntry* Store::FindSeal(const std::string& idOrName) const {
  for (const SealEntry& seal : m_seals) {
    if (seal.id == idOrName) return &seal;
  }
  for (const SealEntry& seal : m_seals) {
    if (seal.name == idOrName) return &seal;
  }
  return nullptr;
}

const IdentityEntry* Store::FindIdentity(const std::string& id) const {
  for (const IdentityEntry& identity : m_identities) {
    if (identity.id == id) return &identity;
  }
  return nullptr;
}

// Also serves as the test whether the index names a file. It looks at the state in memory: staged
// files count, and files dropped by Unname do not, even before Commit.
const std::string* Store::Digest(const std::string& relative) const {
  for (const auto& file : m_files) {
    if (file.first == relative) return &file.second;
  }
  return nullptr;
}

// Gives the bytes only when they match the index, and tells a removed file, an unreadable one and
// a changed one apart. `out` is left alone on failure.
Status Store::ReadFile(const std::string& relative, Bytes* out) const {
  const std::string* digest = Digest(relative);
  if (digest == nullptr || !IsStoreFile(relative)) {
    return Failure(SOFTOES_ERR_STORE_DAMAGED, relative + " is not in the index");
  }
  // A file added since the last Commit is not on disk yet, so its bytes come from memory; their
  // digest was made from these same bytes in Stage.
  for (const PendingFile& pending : m_pending) {
    if (pending.relative == relative) {
      *out = pending.bytes;
      return Status();
    }
  }
  const fs::path path = m_dir / fs::u8path(relative);
  std::error_code error;
  if (!fs::exists(path, error)) return Failure(SOFTOES_ERR_STORE_CHANGED, relative + " was removed");
  Bytes bytes;
  if (!ReadWhole(path, kMaxFileSize, &bytes)) return Failure(SOFTOES_ERR_STORE_IO, relative);
  if (Hex(Sm3(bytes)) != *digest) return Failure(SOFTOES_ERR_STORE_CHANGED, relative + " was changed");
  *out = std::move(bytes);
  return Status();
}

// One root that is missing or changed fails the whole call, so a caller does not go on with a
// shorter list unnoticed. After a failure `roots` may hold the ones read before it.
Status Store::ReadTrustedRoots(std::vector<Bytes>* roots) const {
  roots->clear();
  for (const TrustEntry& entry : m_trust) {
    Bytes der;
    Status status = ReadFile(entry.file, &der);
    if (!status.ok()) return status;
    roots->push_back(std::move(der));
  }
  return Status();
}

// Only looks, so a store opened for reading is enough. What it finds goes into the report; the
// status is good even when there are problems.
Status Store::Inspect(StoreReport* report) const {
  report->problems.clear();
  report->warnings = AccessWarnings();
  auto add = [&](StoreProblem::Kind kind, const std::string& file) { report->problems.push_back({kind, file, {}}); };
  if (Exists(m_dir / kChangeFile)) add(StoreProblem::Kind::kUnfinishedChange, kChangeFile);
  std::error_code error;
  for (fs::directory_iterator it(m_dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().u8string();
    if (IsTemporaryName(name)) add(StoreProblem::Kind::kTemporary, name);
  }
  for (const char* folder : kFolders) {
    const fs::path path = m_dir / folder;
    if (!fs::is_directory(path, error)) {
      add(StoreProblem::Kind::kFolderMissing, folder);
      continue;
    }
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
      const std::string relative = std::string(folder) + "/" + it->path().filename().u8string();
      // Files the index names are left for the loop over m_files, which also checks their
      // contents; here only strangers are reported.
      if (NamesIndexedFile(it->path())) continue;
      add(IsTemporaryName(it->path().filename().u8string()) ? StoreProblem::Kind::kTemporary
                                                            : StoreProblem::Kind::kNotIndexed,
          relative);
    }
  }
  for (const auto& file : m_files) {
    const fs::path path = m_dir / fs::u8path(file.first);
    Bytes bytes;
    if (!Exists(path)) {
      add(StoreProblem::Kind::kMissing, file.first);
    } else if (!ReadWhole(path, kMaxFileSize, &bytes) || Hex(Sm3(bytes)) != file.second) {
      add(StoreProblem::Kind::kChanged, file.first);
    }
  }
  for (const IdentityEntry& identity : m_identities) {
    Bytes pem;
    // ReadFile succeeds only for intact files, so a key reported as missing or changed above is
    // not reported here again.
    if (ReadFile(identity.keyFile, &pem).ok() && IsUnencryptedKey(pem)) {
      report->problems.push_back({StoreProblem::Kind::kUnencryptedKey, identity.keyFile, identity.id});
    }
    // An unencrypted key would otherwise stay readable in freed memory.
    OPENSSL_cleanse(pem.data(), pem.size());
  }
  // The reverse of kMissing: an identity, seal or root refers to a file that has no digest in the
  // list, so ReadFile would refuse it. An empty escrow name means there is no copy and is passed
  // over.
  auto listed = [&](const std::string& file) {
    if (!file.empty() && Digest(file) == nullptr) add(StoreProblem::Kind::kEntryWithoutFile, file);
  };
  for (const SealEntry& seal : m_seals) listed(seal.file);
  for (const IdentityEntry& identity : m_identities) {
    listed(identity.certFile);
    listed(identity.keyFile);
    listed(identity.escrowFile);
  }
  for (const TrustEntry& trust : m_trust) listed(trust.file);
  return Status();
}

// Covers the folder, the index, the three subfolders and each indexed file. A missing file gives
// no warning, as OthersAccess returns an empty text for it, and on Windows the list is always
// empty.
std::vector<std::string> Store::AccessWarnings() const {
  std::vector<std::string> warnings;
  auto warn = [&](const fs::path& path, const std::string& shown) {
    const std::string how = platform::OthersAccess(path);
    if (!how.empty()) warnings.push_back(shown + " is " + how);
  };
  warn(m_dir, "the store folder " + m_dir.u8string());
  warn(m_dir / kIndexFile, kIndexFile);
  for (const char* folder : kFolders) warn(m_dir / folder, std::string(folder) + "/");
  for (const auto& file : m_files) warn(m_dir / fs::u8path(file.first), file.first);
  return warnings;
}

// Works on the disk at once, without Commit. Call it with no change waiting: a file dropped by
// Unname but not yet committed would count as a leftover here, while the index on disk still names
// it.
Status Store::RemoveLeftovers(std::vector<std::string>* removed) {
  Status status = Writable();
  if (!status.ok()) return status;
  std::string why;
  for (const char* folder : kFolders) {
    const fs::path path = m_dir / folder;
    bool made = false;
    if (!platform::MakePrivateDirectory(path, &made, &why)) return Failure(SOFTOES_ERR_STORE_IO, why);
    // `removed` also tells of folders that were missing and have been made again.
    if (made) removed->push_back(std::string(folder) + "/ (made anew)");
    std::error_code error;
    // Collected first and removed afterwards, because it is unspecified whether a directory
    // iterator notices removals made while it runs.
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
      const std::string relative = std::string(folder) + "/" + it->path().filename().u8string();
      std::error_code ignored;
      // Folders are not removed, so Inspect goes on reporting them as not indexed.
      if (!it->is_directory(ignored) && !NamesIndexedFile(it->path())) leftovers.push_back(it->path());
    }
    for (const fs::path& leftover : leftovers) {
      if (!fs::remove(leftover, error)) {
        return Failure(SOFTOES_ERR_STORE_IO, "cannot remove " + leftover.u8string() + ": " + error.message());
      }
      removed->push_back(std::string(folder) + "/" + leftover.filename().u8string());
      Step("remove");
    }
    platform::SyncDirectory(path);
  }
  return Status();
}

// Whether the path is a file the index names, by name or as the same file
// under another (a link, a name differing only in case where the system
// ignores case): such a file is never removed.
bool Store::NamesIndexedFile(const fs::path& path) const {
  // The index writes names with '/', so the path is brought to that form first, also where the
  // system uses backslashes.
  const fs::path relative = path.lexically_relative(m_dir);
  if (Digest(relative.generic_u8string()) != nullptr) return true;
  for (const auto& file : m_files) {
    std::error_code error;
    // Asks the system whether both paths lead to one file, which catches a hard link. An indexed
    // file that is missing gives an error and counts as no match.
    if (fs::equivalent(path, m_dir / fs::u8path(file.first), error)) return true;
  }
  return false;
}

Status Store::Writable() const {
  return m_writable ? Status() : Failure(SOFTOES_ERR_INTERNAL, "the store is open for reading only");
}

// A name in the folder that neither the index (before or after the change)
// nor the disk holds: the ID's own name first, then with "@1", "@2"...,
// which no ID contains.
std::string Store::NewFileName(const std::string& stem, const std::string& extension) const {
  for (int n = 0;; ++n) {
    const std::string name = stem + (n == 0 ? std::string() : "@" + std::to_string(n)) + extension;
    if (Digest(name) == nullptr && !Contains(m_committedFiles, name) && !Exists(m_dir / fs::u8path(name))) {
      return name;
    }
  }
}

// Puts the name and digest into m_files and the bytes into m_pending; the disk is not touched
// until Commit. Names from NewFileName pass the check.
Status Store::Stage(const std::string& relative, const Bytes& bytes) {
  if (Digest(relative) != nullptr || Contains(m_committedFiles, relative)) {
    return Failure(SOFTOES_ERR_INTERNAL, relative + " is in use");
  }
  m_files.emplace_back(relative, Hex(Sm3(bytes)));
  m_pending.push_back({relative, bytes});
  return Status();
}

// Takes the name out of the coming index. A file already on disk stays there until Commit removes
// it; one staged in the same change is dropped from m_pending and so never written.
void Store::Unname(const std::string& relative) {
  m_files.erase(std::remove_if(m_files.begin(), m_files.end(), [&](const auto& f) { return f.first == relative; }),
                m_files.end());
  m_pending.erase(
      std::remove_if(m_pending.begin(), m_pending.end(), [&](const PendingFile& p) { return p.relative == relative; }),
      m_pending.end());
}

// FindSeal also matches names, so an ID equal to the name of an existing seal is refused too. The
// file name in `entry` is ignored and chosen here.
Status Store::AddSeal(const SealEntry& entry, const Bytes& der) {
  Status status = Writable();
  if (!status.ok()) return status;
  if (!IsValidId(entry.id)) return Failure(SOFTOES_ERR_ARGUMENT, "the seal ID cannot name a file");
  if (FindSeal(entry.id) != nullptr) return Failure(SOFTOES_ERR_IDENTITY_EXISTS, "seal " + entry.id);
  SealEntry seal = entry;
  seal.file = NewFileName("seals/" + entry.id, ".seal");
  status = Stage(seal.file, der);
  if (!status.ok()) return status;
  m_seals.push_back(std::move(seal));
  return Status();
}

// File names and failure count in `entry` are ignored: the names are chosen here and the count
// starts at 0. An empty `escrow` means no copy for the SO. Whether certificate and key belong
// together is not checked here but in UnlockIdentity.
Status Store::AddIdentity(const IdentityEntry& entry, const Bytes& certDer, const Bytes& keyPem, const Bytes& escrow) {
  Status status = Writable();
  if (!status.ok()) return status;
  if (!IsValidId(entry.id)) {
    return Failure(SOFTOES_ERR_ARGUMENT, "an ID is 1 to 64 letters, digits, '.', '_' or '-'");
  }
  if (FindIdentity(entry.id) != nullptr) return Failure(SOFTOES_ERR_IDENTITY_EXISTS, entry.id);
  IdentityEntry identity = entry;
  const std::string stem = "identities/" + entry.id;
  identity.certFile = NewFileName(stem, ".crt");
  identity.keyFile = NewFileName(stem, ".key");
  identity.escrowFile = escrow.empty() ? std::string() : NewFileName(stem, ".escrow");
  identity.failures = 0;
  status = Stage(identity.certFile, certDer);
  if (status.ok()) status = Stage(identity.keyFile, keyPem);
  if (status.ok() && !escrow.empty()) status = Stage(identity.escrowFile, escrow);
  if (!status.ok()) return status;
  m_identities.push_back(std::move(identity));
  return Status();
}

// The new key gets a name of its own and the old one is dropped only afterwards, so until Commit
// has written the index the old key file is whole. The failure count and the escrow copy stay as
// they are; a caller that wants them changed uses SetFailures and SetEscrow.
Status Store::ReplaceKey(const std::string& id, const Bytes& keyPem) {
  Status status = Writable();
  if (!status.ok()) return status;
  for (IdentityEntry& identity : m_identities) {
    if (identity.id != id) continue;
    const std::string file = NewFileName("identities/" + id, ".key");
    status = Stage(file, keyPem);
    if (!status.ok()) return status;
    Unname(identity.keyFile);
    identity.keyFile = file;
    return Status();
  }
  return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
}

Status Store::SetEscrow(const std::string& id, const Bytes& escrow) {
  Status status = Writable();
  if (!status.ok()) return status;
  for (IdentityEntry& identity : m_identities) {
    if (identity.id != id) continue;
    const std::string file = NewFileName("identities/" + id, ".escrow");
    status = Stage(file, escrow);
    if (!status.ok()) return status;
    // An identity without a copy has an empty name here and gets its first one.
    if (!identity.escrowFile.empty()) Unname(identity.escrowFile);
    identity.escrowFile = file;
    return Status();
  }
  return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
}

// Changes memory only; CountTry commits it. As no file comes or goes, that Commit writes just the
// index, without a change record.
Status Store::SetFailures(const std::string& id, int failures) {
  Status status = Writable();
  if (!status.ok()) return status;
  for (IdentityEntry& identity : m_identities) {
    if (identity.id == id) {
      identity.failures = failures;
      return Status();
    }
  }
  return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
}

// Replaces the whole entry, its failure count included. Escrow copies are not encrypted again
// here, so a new recovery key needs a SetEscrow for each identity that has one.
Status Store::SetSo(const SoEntry& so) {
  Status status = Writable();
  if (!status.ok()) return status;
  m_so = so;
  m_hasSo = true;
  return Status();
}

Status Store::SetSoFailures(int failures) {
  Status status = Writable();
  if (!status.ok()) return status;
  if (!m_hasSo) return Failure(SOFTOES_ERR_SO_PIN_MISSING);
  m_so.failures = failures;
  return Status();
}

// Adding a root twice is no error and changes nothing. The fingerprint is taken from `entry` as
// given and names the file; it is not compared with `certDer`.
Status Store::AddTrust(const TrustEntry& entry, const Bytes& certDer) {
  Status status = Writable();
  if (!status.ok()) return status;
  for (const TrustEntry& existing : m_trust) {
    if (existing.fingerprint == entry.fingerprint) return Status();  // already trusted
  }
  TrustEntry trust = entry;
  trust.file = NewFileName("trust/" + entry.fingerprint, ".crt");
  status = Stage(trust.file, certDer);
  if (!status.ok()) return status;
  m_trust.push_back(std::move(trust));
  return Status();
}

Status Store::RemoveTrust(const std::string& fingerprint) {
  Status status = Writable();
  if (!status.ok()) return status;
  for (auto it = m_trust.begin(); it != m_trust.end(); ++it) {
    if (it->fingerprint != fingerprint) continue;
    Unname(it->file);
    // Erasing makes the iterator invalid, so the method returns right after it.
    m_trust.erase(it);
    return Status();
  }
  return Failure(SOFTOES_ERR_TRUST_NOT_FOUND, fingerprint);
}

// Accepts a file as it now lies on disk by giving it a new digest, effective with the next Commit.
// It reads past ReadFile, which would refuse the very file whose digest no longer fits. Only files
// the index already names can be adopted.
Status Store::AdoptFile(const std::string& relative) {
  Status status = Writable();
  if (!status.ok()) return status;
  Bytes bytes;
  if (Digest(relative) == nullptr || !ReadWhole(m_dir / fs::u8path(relative), kMaxFileSize, &bytes)) {
    return Failure(SOFTOES_ERR_STORE_IO, relative);
  }
  for (auto& file : m_files) {
    if (file.first == relative) file.second = Hex(Sm3(bytes));
  }
  return Status();
}

// Replaces all the settings at once; it does not check that the identity exists or is a
// time-stamping authority, which CheckTsaIdentity does.
Status Store::SetTimeStamp(const TimeStampSettings& settings) {
  Status status = Writable();
  if (!status.ok()) return status;
  m_options.timeStamp = settings;
  return Status();
}

// Replaced in one rename, so whoever opens the file finds the old index or the new one, not a
// part.
Status Store::WriteIndex() {
  const std::string text = SaveIndex();
  std::string why;
  if (!platform::WriteFileAtomic(m_dir / kIndexFile, Bytes(text.begin(), text.end()), &why)) {
    return Failure(SOFTOES_ERR_STORE_IO, why);
  }
  return Status();
}

// The change record, the new files, the index (the moment the change takes
// effect), the removals, the record removed: stopped anywhere, the store is
// as before or as after, and FinishCutShortChange clears what is left.
Status Store::Commit() {
  Status status = Writable();
  if (!status.ok()) return status;
  std::vector<std::string> removed;
  for (const std::string& name : m_committedFiles) {
    if (Digest(name) == nullptr) removed.push_back(name);
  }
  // False when only counts or settings changed; then replacing the index is the whole change, and
  // no record is needed.
  const bool touchesFiles = !m_pending.empty() || !removed.empty();
  std::string why;
  if (touchesFiles) {
    Json files = Json::array();
    // The record lists new and old files together, since FinishCutShortChange decides from the
    // index which of them to remove.
    for (const PendingFile& pending : m_pending) files.push_back(pending.relative);
    for (const std::string& name : removed) files.push_back(name);
    const std::string record = Json{{"format", kChangeFormat}, {"files", files}}.dump() + "\n";
    if (!platform::WriteFileAtomic(m_dir / kChangeFile, Bytes(record.begin(), record.end()), &why)) {
      return Failure(SOFTOES_ERR_STORE_IO, why);
    }
    Step("journal");
  }
  // A failure before the index leaves the old store: what was written goes.
  std::vector<std::string> written;
  // Used only up to the index. The staged change stays in memory, so m_files and m_pending still
  // describe it after the failure.
  auto undo = [&](const std::string& reason) {
    std::error_code ignored;
    for (const std::string& name : written) fs::remove(m_dir / fs::u8path(name), ignored);
    if (touchesFiles) fs::remove(m_dir / kChangeFile, ignored);
    return Failure(SOFTOES_ERR_STORE_IO, reason);
  };
  for (const PendingFile& pending : m_pending) {
    if (!platform::WriteFileAtomic(m_dir / fs::u8path(pending.relative), pending.bytes, &why)) return undo(why);
    // Noted only after the write succeeded, so `written` holds just the files this call put on
    // disk.
    written.push_back(pending.relative);
    Step("file");
  }
  status = WriteIndex();
  if (!status.ok()) return undo(status.detail);
  Step("index");
  // The new index is now in place, so what it names becomes the starting point for the next Commit
  // on this Store.
  m_committedFiles.clear();
  for (const auto& file : m_files) m_committedFiles.push_back(file.first);
  m_pending.clear();
  if (!touchesFiles) return Status();
  // The change has taken effect, so a file that cannot be removed does not fail it; Inspect shows
  // such a file as not indexed.
  for (const std::string& name : removed) {
    std::error_code error;
    fs::remove(m_dir / fs::u8path(name), error);
    Step("remove");
  }
  // Synced while the record still exists, for the same reason as in FinishCutShortChange.
  for (const char* folder : kFolders) platform::SyncDirectory(m_dir / folder);
  std::error_code error;
  // This removal is not synced: if the record comes back after a power cut, the next writer finds
  // nothing left to remove and deletes it again.
  fs::remove(m_dir / kChangeFile, error);
  return Status();
}

}  // namespace softoes
