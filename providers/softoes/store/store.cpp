#include "softoes/store.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "ca_widetext.h"
#include "platform.h"

namespace softoes {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr char kIndexFile[] = "store.json";
constexpr char kLockFile[] = ".lock";
constexpr char kFormat[] = "softoes-store-1";
// Index files are small; anything much larger is not one of ours.
constexpr std::uintmax_t kMaxIndexSize = 16 * 1024 * 1024;
constexpr std::uintmax_t kMaxFileSize = 64 * 1024 * 1024;

const char* KdfName(KeyKdf kdf) { return kdf == KeyKdf::kScrypt ? "scrypt" : "pbkdf2"; }
const char* CipherName(KeyCipher cipher) { return cipher == KeyCipher::kSm4Cbc ? "sm4-cbc" : "aes-256-cbc"; }
const char* RoleName(IdentityRole role) {
  return role == IdentityRole::kCa ? "ca" : role == IdentityRole::kTsa ? "tsa" : "signer";
}
IdentityRole RoleNamed(const std::string& name) {
  return name == "ca" ? IdentityRole::kCa : name == "tsa" ? IdentityRole::kTsa : IdentityRole::kSigner;
}

bool ReadWhole(const fs::path& file, std::uintmax_t limit, Bytes* out) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error || size > limit) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A relative file name of the index: one of our folders and a plain name, so
// that an edited index cannot point outside the store.
bool IsStoreFile(const std::string& relative) {
  const fs::path path(relative);
  auto it = path.begin();
  if (it == path.end()) return false;
  const std::string folder = it->string();
  if (folder != "seals" && folder != "identities" && folder != "trust") return false;
  if (++it == path.end()) return false;
  const std::string name = it->string();
  if (++it != path.end()) return false;
  return !name.empty() && name[0] != '.' && name.find('\\') == std::string::npos;
}

}  // namespace

std::string Status::Message() const {
  const char* text = SoftoesCodeMessage(code);
  std::string message = text != nullptr ? text : "unknown error";
  if (!detail.empty()) message += ": " + detail;
  return message;
}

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

struct Store::Lock {
  platform::FileLock file;
};

Store::Store(fs::path dir) : m_dir(std::move(dir)), m_lock(new Lock) {}
Store::~Store() = default;

bool Store::IsValidId(const std::string& id) {
  if (id.empty() || id.size() > 64 || id[0] == '.' || id[0] == '-') return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Status Store::Create(const fs::path& dir, const StoreOptions& options) {
  if (dir.empty()) return Failure(SOFTOES_ERR_STORE_MISSING, "no store directory given");
  if (options.maxPinTries < 1 || options.maxPinTries > 100) {
    return Failure(SOFTOES_ERR_ARGUMENT, "the number of PIN tries must lie between 1 and 100");
  }
  std::string why;
  if (!platform::MakePrivateDirectory(dir, &why)) return Failure(SOFTOES_ERR_STORE_IO, why);
  Store store(dir);
  if (!store.m_lock->file.Acquire(dir / kLockFile, true, &why)) return Failure(SOFTOES_ERR_STORE_LOCK, why);
  std::error_code error;
  if (fs::exists(dir / kIndexFile, error)) return Failure(SOFTOES_ERR_STORE_EXISTS, dir.u8string());
  for (const char* folder : {"seals", "identities", "trust"}) {
    if (!platform::MakePrivateDirectory(dir / folder, &why)) return Failure(SOFTOES_ERR_STORE_IO, why);
  }
  store.m_options = options;
  store.m_writable = true;
  return store.Commit();
}

Status Store::Open(const fs::path& dir, Access access, std::unique_ptr<Store>* out) {
  if (dir.empty()) return Failure(SOFTOES_ERR_STORE_MISSING, "no store directory configured");
  std::error_code error;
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
  *out = std::move(store);
  return Status();
}

Status Store::Load() {
  Bytes bytes;
  if (!ReadWhole(m_dir / kIndexFile, kMaxIndexSize, &bytes)) {
    return Failure(SOFTOES_ERR_STORE_IO, (m_dir / kIndexFile).u8string());
  }
  const Json index = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  auto damaged = [](const char* what) { return Failure(SOFTOES_ERR_STORE_DAMAGED, what); };
  if (!index.is_object() || index.value("format", "") != kFormat) return damaged("not a softoes store index");
  try {
    m_options.maxPinTries = index.at("maxPinTries").get<int>();
    m_options.vendorId = index.at("vendorId").get<std::string>();
    m_options.kdf = index.at("kdf").get<std::string>() == "scrypt" ? KeyKdf::kScrypt : KeyKdf::kPbkdf2;
    m_options.cipher = index.at("cipher").get<std::string>() == "sm4-cbc" ? KeyCipher::kSm4Cbc
                                                                           : KeyCipher::kAes256Cbc;
    for (const auto& item : index.at("files").items()) {
      if (!IsStoreFile(item.key())) return damaged("the index names a file outside the store");
      m_files.emplace_back(item.key(), item.value().get<std::string>());
    }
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
      identity.failures = item.value().at("failures").get<int>();
      m_identities.push_back(std::move(identity));
    }
    // Stores made before time-stamps have no settings for them.
    if (const auto stamp = index.find("timeStamp"); stamp != index.end()) {
      TimeStampSettings& t = m_options.timeStamp;
      t.identity = stamp->value("identity", "");
      t.url = stamp->value("url", "");
      t.hash = stamp->value("hash", "sm3");
      t.timeoutSeconds = stamp->value("timeoutSeconds", 30);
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
  }
  if (m_options.maxPinTries < 1) return damaged("the number of PIN tries is not positive");
  return Status();
}

std::string Store::SaveIndex() const {
  Json index;
  index["format"] = kFormat;
  index["vendorId"] = m_options.vendorId;
  index["maxPinTries"] = m_options.maxPinTries;
  index["kdf"] = KdfName(m_options.kdf);
  index["cipher"] = CipherName(m_options.cipher);
  const TimeStampSettings& stamp = m_options.timeStamp;
  if (!stamp.identity.empty() || !stamp.url.empty()) {
    index["timeStamp"] = {{"identity", stamp.identity},
                          {"url", stamp.url},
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
    identities[identity.id] = {{"role", RoleName(identity.role)},
                               {"name", identity.name},
                               {"cert", identity.certFile},
                               {"key", identity.keyFile},
                               {"failures", identity.failures}};
  }
  index["identities"] = identities;
  Json trust = Json::object();
  for (const TrustEntry& entry : m_trust) trust[entry.fingerprint] = {{"name", entry.name}, {"file", entry.file}};
  index["trust"] = trust;
  // Names come from certificates and users: replace what is not UTF-8
  // rather than fail.
  return index.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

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

Status Store::ReadFile(const std::string& relative, Bytes* out) const {
  const std::string* digest = nullptr;
  for (const auto& file : m_files) {
    if (file.first == relative) digest = &file.second;
  }
  if (digest == nullptr || !IsStoreFile(relative)) {
    return Failure(SOFTOES_ERR_STORE_DAMAGED, relative + " is not in the index");
  }
  const fs::path path = m_dir / relative;
  std::error_code error;
  if (!fs::exists(path, error)) return Failure(SOFTOES_ERR_STORE_CHANGED, relative + " was removed");
  Bytes bytes;
  if (!ReadWhole(path, kMaxFileSize, &bytes)) return Failure(SOFTOES_ERR_STORE_IO, relative);
  if (Hex(Sm3(bytes)) != *digest) return Failure(SOFTOES_ERR_STORE_CHANGED, relative + " was changed");
  *out = std::move(bytes);
  return Status();
}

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

Status Store::WriteTracked(const std::string& relative, const Bytes& bytes) {
  if (!m_writable) return Failure(SOFTOES_ERR_INTERNAL, "the store is open for reading only");
  std::string why;
  if (!platform::WriteFileAtomic(m_dir / relative, bytes, &why)) return Failure(SOFTOES_ERR_STORE_IO, why);
  const std::string digest = Hex(Sm3(bytes));
  for (auto& file : m_files) {
    if (file.first == relative) {
      file.second = digest;
      return Status();
    }
  }
  m_files.emplace_back(relative, digest);
  return Status();
}

Status Store::AddSeal(const SealEntry& entry, const Bytes& der) {
  if (!IsValidId(entry.id)) return Failure(SOFTOES_ERR_ARGUMENT, "the seal ID cannot name a file");
  if (FindSeal(entry.id) != nullptr) return Failure(SOFTOES_ERR_IDENTITY_EXISTS, "seal " + entry.id);
  SealEntry seal = entry;
  seal.file = "seals/" + entry.id + ".seal";
  Status status = WriteTracked(seal.file, der);
  if (!status.ok()) return status;
  m_seals.push_back(std::move(seal));
  return Status();
}

Status Store::AddIdentity(const IdentityEntry& entry, const Bytes& certDer, const Bytes& keyPem) {
  if (!IsValidId(entry.id)) {
    return Failure(SOFTOES_ERR_ARGUMENT, "an ID is 1 to 64 letters, digits, '.', '_' or '-'");
  }
  if (FindIdentity(entry.id) != nullptr) return Failure(SOFTOES_ERR_IDENTITY_EXISTS, entry.id);
  IdentityEntry identity = entry;
  identity.certFile = "identities/" + entry.id + ".crt";
  identity.keyFile = "identities/" + entry.id + ".key";
  identity.failures = 0;
  Status status = WriteTracked(identity.certFile, certDer);
  if (status.ok()) status = WriteTracked(identity.keyFile, keyPem);
  if (!status.ok()) return status;
  m_identities.push_back(std::move(identity));
  return Status();
}

Status Store::ReplaceKey(const std::string& id, const Bytes& keyPem) {
  const IdentityEntry* identity = FindIdentity(id);
  if (identity == nullptr) return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
  return WriteTracked(identity->keyFile, keyPem);
}

Status Store::SetFailures(const std::string& id, int failures) {
  if (!m_writable) return Failure(SOFTOES_ERR_INTERNAL, "the store is open for reading only");
  for (IdentityEntry& identity : m_identities) {
    if (identity.id == id) {
      identity.failures = failures;
      return Status();
    }
  }
  return Failure(SOFTOES_ERR_IDENTITY_NOT_FOUND, id);
}

Status Store::AddTrust(const TrustEntry& entry, const Bytes& certDer) {
  for (const TrustEntry& existing : m_trust) {
    if (existing.fingerprint == entry.fingerprint) return Status();  // already trusted
  }
  TrustEntry trust = entry;
  trust.file = "trust/" + entry.fingerprint + ".crt";
  Status status = WriteTracked(trust.file, certDer);
  if (!status.ok()) return status;
  m_trust.push_back(std::move(trust));
  return Status();
}

Status Store::RemoveTrust(const std::string& fingerprint) {
  if (!m_writable) return Failure(SOFTOES_ERR_INTERNAL, "the store is open for reading only");
  for (auto it = m_trust.begin(); it != m_trust.end(); ++it) {
    if (it->fingerprint != fingerprint) continue;
    const std::string file = it->file;
    m_trust.erase(it);
    for (auto f = m_files.begin(); f != m_files.end(); ++f) {
      if (f->first == file) {
        m_files.erase(f);
        break;
      }
    }
    // The index goes first: a root still on disk but out of the index is
    // never read again.
    Status status = Commit();
    if (!status.ok()) return status;
    std::error_code error;
    fs::remove(m_dir / file, error);
    return Status();
  }
  return Failure(SOFTOES_ERR_TRUST_NOT_FOUND, fingerprint);
}

Status Store::SetTimeStamp(const TimeStampSettings& settings) {
  if (!m_writable) return Failure(SOFTOES_ERR_INTERNAL, "the store is open for reading only");
  m_options.timeStamp = settings;
  return Status();
}

Status Store::Commit() {
  if (!m_writable) return Failure(SOFTOES_ERR_INTERNAL, "the store is open for reading only");
  const std::string text = SaveIndex();
  std::string why;
  if (!platform::WriteFileAtomic(m_dir / kIndexFile, Bytes(text.begin(), text.end()), &why)) {
    return Failure(SOFTOES_ERR_STORE_IO, why);
  }
  return Status();
}

}  // namespace softoes
