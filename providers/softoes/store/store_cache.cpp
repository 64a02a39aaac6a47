/*
 * Keeps a store's index, files and parsed seals in memory between calls, and goes back to the disk
 * when a file's stamp no longer vouches for the kept copy. Open takes the store's file lock and
 * lets Refresh choose the index; the resulting Use reads files, seals and trusted roots against
 * that index. The state is shared under one mutex, held while the index is read and parsed but not
 * while other files are. Files are matched by the digest the index names, so an entry can outlive
 * the index it was read under.
 */
#include "softoes/store_cache.h"

#include <algorithm>
#include <mutex>

#include "platform.h"

namespace softoes {

namespace fs = std::filesystem;

namespace {

// The system clock and not a steady one, because Settled subtracts file times from this value.
std::int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ---- StoreIndex ----

StoreIndex::StoreIndex(std::unique_ptr<Store> store) : m_store(std::move(store)) {
  // The maps point into the vectors that m_store owns, so the store must not change while the
  // index lives.
  for (const SealEntry& seal : m_store->Seals()) {
    m_sealsById.emplace(seal.id, &seal);
    m_sealsByName.emplace(seal.name, &seal);  // keeps the first
  }
  for (const IdentityEntry& identity : m_store->Identities()) m_identities.emplace(identity.id, &identity);
  for (const auto& file : m_store->m_files) m_digests.emplace(file.first, file.second);
  // Needs m_digests filled first. Identities are joined to certificates by digest, so two
  // identities with the same certificate share one list, and an identity whose certificate file
  // has no digest is left out.
  for (const IdentityEntry& identity : m_store->Identities()) {
    auto digest = m_digests.find(identity.certFile);
    if (digest != m_digests.end()) m_byCert[digest->second].push_back(&identity);
  }
}

// An ID wins over a name: if one seal has the ID "a" and another the name "a", asking for "a"
// gives the first. Null when neither map knows the key.
const SealEntry* StoreIndex::FindSeal(const std::string& idOrName) const {
  auto byId = m_sealsById.find(idOrName);
  if (byId != m_sealsById.end()) return byId->second;
  auto byName = m_sealsByName.find(idOrName);
  return byName != m_sealsByName.end() ? byName->second : nullptr;
}

const IdentityEntry* StoreIndex::FindIdentity(const std::string& id) const {
  auto it = m_identities.find(id);
  return it != m_identities.end() ? it->second : nullptr;
}

const std::string* StoreIndex::Digest(const std::string& relative) const {
  auto it = m_digests.find(relative);
  return it != m_digests.end() ? &it->second : nullptr;
}

std::vector<const IdentityEntry*> StoreIndex::Signers(const StoreSeal& seal) const {
  std::vector<const IdentityEntry*> signers;
  for (const std::string& digest : seal.certDigests) {
    auto it = m_byCert.find(digest);
    if (it == m_byCert.end()) continue;
    for (const IdentityEntry* identity : it->second) {
      // A seal may name the same digest twice, and the signer must still appear once.
      if (std::find(signers.begin(), signers.end(), identity) == signers.end()) signers.push_back(identity);
    }
  }
  // The entries lie in one vector of the store, in the index's order.
  std::sort(signers.begin(), signers.end());
  return signers;
}

// ---- StoreCache ----

// A file as last read: what its stamp was then, whether that stamp can be
// trusted, and its seal once parsed.
struct StoreCacheEntry {
  std::shared_ptr<const StoreFile> file;
  platform::FileStamp stamp;
  bool settled = false;
  std::shared_ptr<const StoreSeal> seal;
};

struct StoreCache::State {
  std::mutex mutex;
  fs::path dir;
  // Shared, so that a Use still at work keeps its index alive after Refresh has put another one
  // here.
  std::shared_ptr<const StoreIndex> index;
  platform::FileStamp indexStamp;
  bool indexSettled = false;
  std::string indexDigest;
  std::unordered_map<std::string, StoreCacheEntry> files;  // by relative path
  Counters counts;

  // Whether a stamp taken at `lookedAt` can stand for the file's contents
  // from now on (see the top of store_cache.h).
  bool Settled(const platform::FileStamp& stamp, std::int64_t lookedAt, std::chrono::nanoseconds settle) const {
    // With a settle time of 2000000000 ns, a file last changed 1500000000 ns before the look is
    // not settled, because a second write so soon could leave the same stamp. A file time in the
    // future gives a negative age and is not settled either.
    return lookedAt - stamp.Newest() >= static_cast<std::int64_t>(settle.count());
  }
};

StoreCache::StoreCache(std::chrono::nanoseconds settle) : m_settle(settle), m_state(new State) {}
StoreCache::~StoreCache() = default;

StoreCache::Counters StoreCache::Counts() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->counts;
}

StoreCache::Use::Use(StoreCache& cache) : m_cache(cache), m_lock(new platform::FileLock) {}
StoreCache::Use::~Use() = default;

Status StoreCache::Open(const fs::path& dir, std::unique_ptr<Use>* out) {
  if (dir.empty()) return Failure(SOFTOES_ERR_STORE_MISSING, "no store directory configured");
  platform::FileStamp stamp;
  std::string why;
  // Looked at before the lock is taken, so that a folder that holds no store
  // gets no lock file.
  if (platform::StampFile(Store::IndexPath(dir), &stamp, &why) == platform::StampResult::kMissing) {
    return Failure(SOFTOES_ERR_STORE_MISSING, dir.u8string());
  }
  // The Use reaches the caller after everything succeeded; on an early return it is destroyed here
  // together with its lock, and *out stays as it was.
  std::unique_ptr<Use> use(new Use(*this));
  if (!use->m_lock->Acquire(Store::LockPath(dir), false, &why)) return Failure(SOFTOES_ERR_STORE_LOCK, why);
  Status status = Refresh(dir, &use->m_index);
  if (!status.ok()) return status;
  *out = std::move(use);
  return Status();
}

// Under the lock: the index kept while its stamp holds, else read again,
// and parsed again when its digest changed.
Status StoreCache::Refresh(const fs::path& dir, std::shared_ptr<const StoreIndex>* index) {
  State& state = *m_state;
  // Read before the stamp is taken. A later clock reading would make the file look older than it
  // was and could settle it too early.
  const std::int64_t lookedAt = NowNanoseconds();
  platform::FileStamp stamp;
  std::string why;
  switch (platform::StampFile(Store::IndexPath(dir), &stamp, &why)) {
    case platform::StampResult::kMissing:
      return Failure(SOFTOES_ERR_STORE_MISSING, dir.u8string());
    case platform::StampResult::kFailed:
      return Failure(SOFTOES_ERR_STORE_IO, why);
    case platform::StampResult::kFound:
      break;
  }
  std::lock_guard<std::mutex> lock(state.mutex);
  // The kept paths are relative, so they mean nothing in another directory. The old index stamp
  // and digest may stay, since both are looked at only when there is an index.
  if (state.dir != dir) {
    state.dir = dir;
    state.index.reset();
    state.files.clear();
  }
  if (state.index && state.indexSettled && stamp == state.indexStamp) {
    ++state.counts.kept;
    *index = state.index;
    return Status();
  }
  Bytes bytes;
  Status status = Store::ReadIndex(dir, &bytes);
  if (!status.ok()) return status;
  ++state.counts.reads;
  const std::string digest = Hex(Sm3(bytes));
  // A rewritten index with the same bytes is not parsed again; only its stamp is renewed below.
  if (!state.index || digest != state.indexDigest) {
    // Dropped before the parse, so that a failed parse leaves no index and the next call tries
    // again even if the digest is the same.
    state.index.reset();
    std::unique_ptr<Store> parsed(new Store(dir));
    status = parsed->Parse(bytes);
    ++state.counts.parses;
    if (!status.ok()) return status;
    state.index.reset(new StoreIndex(std::move(parsed)));
    state.indexDigest = digest;
    // What the new index names with the same digest stays.
    for (auto it = state.files.begin(); it != state.files.end();) {
      const std::string* named = state.index->Digest(it->first);
      it = named != nullptr && *named == it->second.file->digest ? std::next(it) : state.files.erase(it);
    }
  }
  state.indexStamp = stamp;
  state.indexSettled = state.Settled(stamp, lookedAt, m_settle);
  *index = state.index;
  return Status();
}

Status StoreCache::Use::ReadFile(const std::string& relative, std::shared_ptr<const StoreFile>* file) {
  State& state = *m_cache.m_state;
  // Null when the index does not name the file. The stamp is then skipped, and the store's own
  // ReadFile below has to refuse the name, because the digest is dereferenced after it.
  const std::string* digest = m_index->Digest(relative);
  const std::int64_t lookedAt = NowNanoseconds();
  platform::FileStamp stamp;
  std::string why;
  const platform::StampResult found = digest != nullptr
                                          ? platform::StampFile(store().Dir() / fs::u8path(relative), &stamp, &why)
                                          : platform::StampResult::kFailed;
  if (found == platform::StampResult::kFound) {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.files.find(relative);
    // The digest is compared as well as the stamp, since the entry may have been read under
    // another index than the one this Use holds.
    if (it != state.files.end() && it->second.settled && it->second.stamp == stamp &&
        it->second.file->digest == *digest) {
      ++state.counts.kept;
      *file = it->second.file;
      return Status();
    }
  }
  // Read as the store reads it: the same refusals and messages.
  Bytes bytes;
  Status status = store().ReadFile(relative, &bytes);
  if (!status.ok()) return status;
  std::lock_guard<std::mutex> lock(state.mutex);
  ++state.counts.reads;
  StoreCacheEntry& entry = state.files[relative];
  // When the digest is unchanged the old object stays and the new bytes are dropped. This keeps
  // the parsed seal, which ReadSeal ties to the file object by its address.
  if (!entry.file || entry.file->digest != *digest) {
    entry.file = std::make_shared<const StoreFile>(StoreFile{relative, *digest, std::move(bytes)});
    entry.seal.reset();
  }
  // The stamp taken before the read: a change during the read leaves the
  // next stamp different.
  entry.stamp = stamp;
  entry.settled = found == platform::StampResult::kFound && state.Settled(stamp, lookedAt, m_cache.m_settle);
  *file = entry.file;
  return Status();
}

Status StoreCache::Use::ReadSeal(const SealEntry& sealEntry, std::shared_ptr<const StoreSeal>* seal) {
  std::shared_ptr<const StoreFile> file;
  Status status = ReadFile(sealEntry.file, &file);
  if (!status.ok()) return status;
  State& state = *m_cache.m_state;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.files.find(sealEntry.file);
    // The lock was released after ReadFile, so another thread may have replaced the entry; its
    // seal counts only if it belongs to the very file object just returned.
    if (it != state.files.end() && it->second.file == file && it->second.seal) {
      *seal = it->second.seal;
      return Status();
    }
  }
  std::string why;
  // Parsed without the mutex. Two threads may parse the same seal at once; both results come from
  // the same bytes, and the later one stays in the entry.
  std::optional<SesSeal> parsed = ParseSeal(file->bytes, &why);
  if (!parsed) return Failure(SOFTOES_ERR_SEAL_DAMAGED, why);
  auto made = std::make_shared<StoreSeal>();
  made->seal = std::move(*parsed);
  for (const Bytes& cert : made->seal.certs) made->certDigests.push_back(Hex(Sm3(cert)));
  std::lock_guard<std::mutex> lock(state.mutex);
  ++state.counts.parses;
  auto it = state.files.find(sealEntry.file);
  if (it != state.files.end() && it->second.file == file) it->second.seal = made;
  *seal = std::move(made);
  return Status();
}

Status StoreCache::Use::ReadTrustedRoots(std::vector<std::shared_ptr<const StoreFile>>* roots) {
  roots->clear();
  for (const TrustEntry& entry : store().Trust()) {
    std::shared_ptr<const StoreFile> root;
    Status status = ReadFile(entry.file, &root);
    // Stops at the first root that cannot be read, so that a caller does not mistake a shorter
    // list for the whole one.
    if (!status.ok()) return status;
    roots->push_back(std::move(root));
  }
  return Status();
}

}  // namespace softoes
