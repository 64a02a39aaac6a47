// The digests of a package's entries, made in one pass over the archive:
// each entry is inflated once, checked against its size and CRC-32, and
// hashed meanwhile with every algorithm asked of it, the entries spread over
// a work pool's threads (each entry read through a handle of its own). Results
// are kept by entry, so nothing that uses them depends on the order the
// threads ran in.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "ofd/digest.h"
#include "ofd/package.h"

namespace oeshost {

class WorkPool;

class EntryDigests {
 public:
  explicit EntryDigests(const Package& package);
  // Stops a pass begun with Start and waits for it.
  ~EntryDigests();
  EntryDigests(const EntryDigests&) = delete;
  EntryDigests& operator=(const EntryDigests&) = delete;

  const Package& Source() const { return m_package; }
  // Asks for the digest of entry `index` (of Package::Entries) by `algorithm`.
  void Want(std::size_t index, DigestAlgorithm algorithm);
  void WantAll(DigestAlgorithm algorithm);

  // Begins the pass over what is asked for so far on the pool's threads and
  // returns at once, so that this thread can meanwhile do what only it may
  // (connect the component). Compute then waits for it. The pool and the
  // package must outlive this object.
  void Start(WorkPool& pool);

  // Reads every entry not read yet, and those with digests asked for since,
  // across `pool` (null: on this thread alone). Every entry of the package
  // is read once at least, so that a damaged one is found whatever is
  // asked. InputError: that of the first entry, in archive order, that
  // cannot be read.
  void Compute(WorkPool* pool);

  // A digest asked for and computed.
  const std::string& Get(std::size_t index, DigestAlgorithm algorithm) const;

 private:
  static constexpr std::size_t kAlgorithms = 4;
  struct Slot {
    std::uint8_t wanted = 0;  // a bit for each algorithm; only the owner's thread writes it
    std::uint8_t done = 0;
    bool read = false;
    std::array<std::string, kAlgorithms> digests;
    std::exception_ptr error;
  };
  struct Work {
    std::size_t index;
    std::uint8_t mask;  // the algorithms to hash it with
  };
  // Reads the entries of `todo` across `pool` when given.
  void Pass(WorkPool* pool, const std::vector<Work>& todo);
  void ReadEntry(Package::Reader& reader, std::size_t index, std::uint8_t mask, const WorkPool* pool);
  void SortLargestFirst(std::vector<Work>& todo) const;
  void Finish();  // waits for the started pass

  const Package& m_package;
  std::vector<Slot> m_slots;
  WorkPool* m_startedOn = nullptr;
  std::shared_ptr<std::atomic<bool>> m_started;  // the started pass is done
  std::atomic<bool> m_abandoned{false};          // going away: the pass may stop
};

}  // namespace oeshost
