#include "ofd/entry_digests.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "ofd/work_pool.h"

namespace oeshost {
namespace {

constexpr DigestAlgorithm kEvery[] = {DigestAlgorithm::kSm3, DigestAlgorithm::kMd5, DigestAlgorithm::kSha1,
                                      DigestAlgorithm::kSha256};

std::uint8_t Bit(DigestAlgorithm algorithm) { return static_cast<std::uint8_t>(1u << static_cast<int>(algorithm)); }

}  // namespace

EntryDigests::EntryDigests(const Package& package) : m_package(package), m_slots(package.Entries().size()) {}

void EntryDigests::Want(std::size_t index, DigestAlgorithm algorithm) { m_slots.at(index).wanted |= Bit(algorithm); }

void EntryDigests::WantAll(DigestAlgorithm algorithm) {
  for (Slot& slot : m_slots) slot.wanted |= Bit(algorithm);
}

void EntryDigests::ReadEntry(Package::Reader& reader, std::size_t index) {
  Slot& slot = m_slots[index];
  try {
    std::vector<std::pair<DigestAlgorithm, Hasher>> hashers;
    for (DigestAlgorithm algorithm : kEvery) {
      if (slot.wanted & Bit(algorithm) & ~slot.done) hashers.emplace_back(algorithm, Hasher(algorithm));
    }
    reader.Stream(m_package.Entries()[index], [&](const char* data, std::size_t size) {
      for (auto& [algorithm, hasher] : hashers) hasher.Update(data, size);
    });
    for (auto& [algorithm, hasher] : hashers) {
      slot.digests[static_cast<std::size_t>(algorithm)] = hasher.Finish();
      slot.done |= Bit(algorithm);
    }
  } catch (...) {
    slot.error = std::current_exception();
  }
  slot.read = true;
}

void EntryDigests::Compute(WorkPool* pool) {
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < m_slots.size(); ++i) {
    const Slot& slot = m_slots[i];
    if (!slot.error && (!slot.read || (slot.wanted & ~slot.done))) todo.push_back(i);
  }
  // The largest first, so that the threads end together.
  const std::vector<PackageEntry>& entries = m_package.Entries();
  std::stable_sort(todo.begin(), todo.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].size > entries[b].size; });
  if (pool && todo.size() > 1) {
    std::vector<std::optional<Package::Reader>> lanes(pool->Jobs());
    pool->ForEach(todo.size(), [&](std::size_t k, std::size_t lane) {
      if (lane >= lanes.size()) {  // a thread beyond those counted: a handle of its own all the same
        Package::Reader reader = m_package.OpenReader();
        ReadEntry(reader, todo[k]);
        return;
      }
      if (!lanes[lane]) lanes[lane].emplace(m_package.OpenReader());
      ReadEntry(*lanes[lane], todo[k]);
    });
  } else if (!todo.empty()) {
    Package::Reader reader = m_package.OpenReader();
    for (std::size_t index : todo) ReadEntry(reader, index);
  }
  for (const Slot& slot : m_slots) {
    if (slot.error) std::rethrow_exception(slot.error);
  }
}

const std::string& EntryDigests::Get(std::size_t index, DigestAlgorithm algorithm) const {
  const Slot& slot = m_slots.at(index);
  if (slot.error) std::rethrow_exception(slot.error);
  if (!(slot.done & Bit(algorithm))) throw std::logic_error("a digest asked for before it was computed");
  return slot.digests[static_cast<std::size_t>(algorithm)];
}

}  // namespace oeshost
