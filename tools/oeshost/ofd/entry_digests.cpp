#include "ofd/entry_digests.h"

#include <algorithm>
#include <stdexcept>

#include "ofd/work_pool.h"

namespace oeshost {
namespace {

constexpr DigestAlgorithm kEvery[] = {DigestAlgorithm::kSm3, DigestAlgorithm::kMd5, DigestAlgorithm::kSha1,
                                      DigestAlgorithm::kSha256};

std::uint8_t Bit(DigestAlgorithm algorithm) { return static_cast<std::uint8_t>(1u << static_cast<int>(algorithm)); }

}  // namespace

// The largest entries first, so that the threads end together.
void EntryDigests::SortLargestFirst(std::vector<Work>& todo) const {
  const std::vector<PackageEntry>& entries = m_package.Entries();
  std::stable_sort(todo.begin(), todo.end(),
                   [&](const Work& a, const Work& b) { return entries[a.index].size > entries[b.index].size; });
}

EntryDigests::EntryDigests(const Package& package) : m_package(package), m_slots(package.Entries().size()) {}

void EntryDigests::Want(std::size_t index, DigestAlgorithm algorithm) { m_slots.at(index).wanted |= Bit(algorithm); }

void EntryDigests::WantAll(DigestAlgorithm algorithm) {
  for (Slot& slot : m_slots) slot.wanted |= Bit(algorithm);
}

EntryDigests::~EntryDigests() {
  m_abandoned.store(true, std::memory_order_relaxed);
  Finish();
}

void EntryDigests::ReadEntry(Package::Reader& reader, std::size_t index, std::uint8_t mask, const WorkPool* pool) {
  Slot& slot = m_slots[index];
  try {
    std::vector<std::pair<DigestAlgorithm, Hasher>> hashers;
    for (DigestAlgorithm algorithm : kEvery) {
      if (mask & Bit(algorithm)) hashers.emplace_back(algorithm, Hasher(algorithm));
    }
    reader.Stream(m_package.Entries()[index], [&](const char* data, std::size_t size) {
      // Nobody waits for the digests of a run that is ending.
      if (m_abandoned.load(std::memory_order_relaxed) || (pool && pool->Cancelled())) {
        throw std::runtime_error("reading " + m_package.Entries()[index].name + " was abandoned");
      }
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

void EntryDigests::Pass(WorkPool* pool, const std::vector<Work>& todo) {
  if (pool && todo.size() > 1) {
    // A handle for each entry read, so that no more are open than entries
    // are being read, however many documents share the pool.
    pool->ForEach(todo.size(), [&](std::size_t k) {
      Package::Reader reader = m_package.OpenReader();
      ReadEntry(reader, todo[k].index, todo[k].mask, pool);
    });
  } else if (!todo.empty()) {
    Package::Reader reader = m_package.OpenReader();
    for (const Work& work : todo) ReadEntry(reader, work.index, work.mask, pool);
  }
}

void EntryDigests::Start(WorkPool& pool) {
  Finish();
  if (pool.Jobs() < 2) return;  // nothing would run meanwhile: Compute does it
  // What is asked for now is the pass's own copy; Want may add to the
  // slots while it runs, for Compute to make afterwards.
  auto todo = std::make_shared<std::vector<Work>>();
  for (std::size_t i = 0; i < m_slots.size(); ++i) {
    if (!m_slots[i].read) todo->push_back({i, m_slots[i].wanted});
  }
  SortLargestFirst(*todo);
  m_startedOn = &pool;
  m_started = std::make_shared<std::atomic<bool>>(false);
  pool.Submit([this, todo, done = m_started] {
    Pass(m_startedOn, *todo);
    done->store(true, std::memory_order_release);
  });
}

void EntryDigests::Finish() {
  if (!m_started) return;
  const std::shared_ptr<std::atomic<bool>> done = m_started;
  m_startedOn->WaitUntil([&] { return done->load(std::memory_order_acquire); });
  m_started.reset();
}

void EntryDigests::Compute(WorkPool* pool) {
  Finish();
  std::vector<Work> todo;
  for (std::size_t i = 0; i < m_slots.size(); ++i) {
    const Slot& slot = m_slots[i];
    if (slot.error) continue;
    const std::uint8_t missing = slot.wanted & static_cast<std::uint8_t>(~slot.done);
    if (!slot.read || missing) todo.push_back({i, missing});
  }
  SortLargestFirst(todo);
  Pass(pool, todo);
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
