// The store as the component reads it from call to call, for all its
// sessions: the index and the files read through it are kept, and each use
// checks them against the disk by their stamps (which file a name holds, its
// size and times: one system call per file) instead of reading and
// digesting them again.
//
// A stamp is trusted only once the file's times lie `settle` (kSettleTime)
// before the moment the file was looked at: a change made within the same
// tick of the file system's clock leaves the stamp as it was, so a file that
// young is read and digested again at each use until it is older. A file
// whose stamp changed is read again and must still match the index's
// digest, else it is reported as Store::ReadFile reports it and not used.
// The index is read again when its stamp changed, and parsed again only
// when its digest did. Each use holds the store's shared lock, as
// Store::Open does for reading, so that no change of softoes-util is seen
// half made.
//
// Nothing a use does grows with the number of seals or identities: the
// index's lookups are hash tables, and a use reads (or checks) only the
// files it asks for.
//
// Thread-safe: uses in parallel share what is kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "softoes/formats.h"
#include "softoes/store.h"

namespace softoes {

namespace platform {
class FileLock;
}  // namespace platform

// A file of the index as read, matching the index's digest.
struct StoreFile {
  std::string relative;
  std::string digest;  // SM3, hex, as the index has it
  Bytes bytes;
};

// A seal of the store as parsed, with the SM3 digests (hex) of the
// certificates it lists, which name the identities that may sign with it.
struct StoreSeal {
  SesSeal seal;
  std::vector<std::string> certDigests;
};

// An index as parsed, with lookups in constant time.
class StoreIndex {
 public:
  const Store& store() const { return *m_store; }
  // As Store::FindSeal (by ID, else by name) and Store::FindIdentity.
  const SealEntry* FindSeal(const std::string& idOrName) const;
  const IdentityEntry* FindIdentity(const std::string& id) const;
  // The index's digest of the file; null when it names none.
  const std::string* Digest(const std::string& relative) const;
  // The identities whose certificate the seal lists, in the index's order.
  std::vector<const IdentityEntry*> Signers(const StoreSeal& seal) const;

 private:
  friend class StoreCache;
  explicit StoreIndex(std::unique_ptr<Store> store);

  std::unique_ptr<Store> m_store;
  std::unordered_map<std::string, const SealEntry*> m_sealsById;
  std::unordered_map<std::string, const SealEntry*> m_sealsByName;  // the first of each name
  std::unordered_map<std::string, const IdentityEntry*> m_identities;
  std::unordered_map<std::string, std::string> m_digests;
  // Certificate digest -> the identities with that certificate, in order.
  std::unordered_map<std::string, std::vector<const IdentityEntry*>> m_byCert;
};

class StoreCache {
 public:
  static constexpr std::chrono::seconds kSettleTime{2};

  // What the cache did, for the tests.
  struct Counters {
    std::uint64_t reads = 0;   // files and indexes read and digested
    std::uint64_t parses = 0;  // indexes and seals parsed
    std::uint64_t kept = 0;    // indexes and files served from what was kept
  };

  // One use of the store: its shared lock, held while the use lives, and
  // the index as it is on disk.
  class Use {
   public:
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    const StoreIndex& Index() const { return *m_index; }
    const Store& store() const { return m_index->store(); }
    // A file of the index, refused as Store::ReadFile refuses it.
    Status ReadFile(const std::string& relative, std::shared_ptr<const StoreFile>* file);
    // A seal of the index, parsed (SOFTOES_ERR_SEAL_DAMAGED when it does
    // not parse).
    Status ReadSeal(const SealEntry& entry, std::shared_ptr<const StoreSeal>* seal);
    // The trusted roots' certificates, in the index's order.
    Status ReadTrustedRoots(std::vector<std::shared_ptr<const StoreFile>>* roots);

   private:
    friend class StoreCache;
    explicit Use(StoreCache& cache);

    StoreCache& m_cache;
    std::unique_ptr<platform::FileLock> m_lock;
    std::shared_ptr<const StoreIndex> m_index;
  };

  explicit StoreCache(std::chrono::nanoseconds settle = kSettleTime);
  ~StoreCache();
  StoreCache(const StoreCache&) = delete;
  StoreCache& operator=(const StoreCache&) = delete;

  // The store in `dir` for one use; the codes of Store::Open when there is
  // none, it cannot be locked, or its index cannot be read or parsed. A
  // store in another directory than the last one starts the cache afresh.
  Status Open(const std::filesystem::path& dir, std::unique_ptr<Use>* use);

  Counters Counts() const;

 private:
  struct State;
  Status Refresh(const std::filesystem::path& dir, std::shared_ptr<const StoreIndex>* index);

  const std::chrono::nanoseconds m_settle;
  std::unique_ptr<State> m_state;
};

}  // namespace softoes
