// The two session lists of a pool record, shaped for the pool's work: every
// step of an open or close on a warm pool takes constant time and allocates
// nothing (storage grows when it must and is kept).
//
//   IdleSessions  the idle list in order: reuse from the head, return at the
//                 tail, a 0 entry at the head; removal of one entry keeps
//                 the order of the others.
//   BusySessions  the sessions handed out, as a multiset: how often each
//                 value is held (a provider may hand out one value twice,
//                 or 0). Which of two equal entries goes is not observable,
//                 so there is no order to keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "host/zmapi_types.h"

namespace oesplugin {

class IdleSessions {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = OESSESSION_HANDLE;
    using difference_type = std::ptrdiff_t;
    using pointer = const OESSESSION_HANDLE*;
    using reference = const OESSESSION_HANDLE&;

    const_iterator(const IdleSessions* list, std::size_t index) : m_list(list), m_index(index) {}
    reference operator*() const { return m_list->Slot(m_index); }
    const_iterator& operator++() {
      ++m_index;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return m_index == other.m_index; }
    bool operator!=(const const_iterator& other) const { return m_index != other.m_index; }

   private:
    const IdleSessions* m_list;
    std::size_t m_index;
  };

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, m_size); }

  OESSESSION_HANDLE front() const { return Slot(0); }
  void pop_front() {
    m_head = Wrap(m_head + 1);
    --m_size;
  }
  void push_back(OESSESSION_HANDLE session) {
    Reserve(m_size + 1);
    Slot(m_size) = session;
    ++m_size;
  }
  void push_front(OESSESSION_HANDLE session) {
    Reserve(m_size + 1);
    m_head = Wrap(m_head + m_slots.size() - 1);
    ++m_size;
    Slot(0) = session;
  }
  // Position (0 is the head) of the first entry equal to `session`, or
  // size().
  std::size_t Find(OESSESSION_HANDLE session) const {
    std::size_t at = 0;
    while (at < m_size && Slot(at) != session) ++at;
    return at;
  }
  // Position of the first non-zero entry, or size().
  std::size_t FindOpen() const {
    std::size_t at = 0;
    while (at < m_size && Slot(at) == nullptr) ++at;
    return at;
  }
  OESSESSION_HANDLE At(std::size_t at) const { return Slot(at); }
  // Removes the entry at `at`; the others keep their order.
  void EraseAt(std::size_t at) {
    if (at == 0) {
      pop_front();
      return;
    }
    for (std::size_t i = at; i + 1 < m_size; ++i) Slot(i) = Slot(i + 1);
    --m_size;
  }

 private:
  const OESSESSION_HANDLE& Slot(std::size_t index) const { return m_slots[Wrap(m_head + index)]; }
  OESSESSION_HANDLE& Slot(std::size_t index) { return m_slots[Wrap(m_head + index)]; }
  std::size_t Wrap(std::size_t index) const { return index & (m_slots.size() - 1); }
  // Capacity is a power of two, so positions wrap with a mask.
  void Reserve(std::size_t count) {
    if (count <= m_slots.size()) return;
    std::vector<OESSESSION_HANDLE> grown(m_slots.empty() ? 8 : m_slots.size() * 2);
    for (std::size_t i = 0; i < m_size; ++i) grown[i] = Slot(i);
    m_slots.swap(grown);
    m_head = 0;
  }

  std::vector<OESSESSION_HANDLE> m_slots;
  std::size_t m_head = 0;
  std::size_t m_size = 0;
};

class BusySessions {
 public:
  // Entries, every copy of a value counted.
  std::size_t size() const { return m_total; }
  bool empty() const { return m_total == 0; }

  void insert(OESSESSION_HANDLE session) {
    ++m_total;
    if (session == nullptr) {
      ++m_nulls;
      return;
    }
    if ((m_distinct + 1) * 2 > m_slots.size()) Grow();
    Entry& entry = m_slots[Probe(session)];
    if (entry.session == nullptr) {
      entry.session = session;
      ++m_distinct;
    }
    ++entry.count;
  }
  bool contains(OESSESSION_HANDLE session) const {
    if (session == nullptr) return m_nulls != 0;
    return !m_slots.empty() && m_slots[Probe(session)].session != nullptr;
  }
  // Removes one entry equal to `session`; false when there is none.
  bool erase_one(OESSESSION_HANDLE session) {
    if (session == nullptr) {
      if (m_nulls == 0) return false;
      --m_nulls;
      --m_total;
      return true;
    }
    if (m_slots.empty()) return false;
    const std::size_t at = Probe(session);
    Entry& entry = m_slots[at];
    if (entry.session == nullptr) return false;
    --m_total;
    if (--entry.count == 0) Vacate(at);
    return true;
  }

 private:
  struct Entry {
    OESSESSION_HANDLE session = nullptr;  // null: a free slot
    std::size_t count = 0;
  };

  std::size_t Home(OESSESSION_HANDLE session) const {
    // Handles are often aligned, so the low bits are mixed in from above.
    std::uint64_t value = reinterpret_cast<std::uintptr_t>(session);
    value ^= value >> 29;
    value *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(value >> 17) & (m_slots.size() - 1);
  }
  // The slot holding `session`, or the free slot where it would go.
  std::size_t Probe(OESSESSION_HANDLE session) const {
    std::size_t at = Home(session);
    while (m_slots[at].session != nullptr && m_slots[at].session != session) at = (at + 1) & (m_slots.size() - 1);
    return at;
  }
  // Frees a slot and moves later entries of the same run back, so that no
  // probe ever stops short of an entry (linear probing without tombstones).
  void Vacate(std::size_t hole) {
    const std::size_t mask = m_slots.size() - 1;
    m_slots[hole] = Entry();
    --m_distinct;
    for (std::size_t at = (hole + 1) & mask; m_slots[at].session != nullptr; at = (at + 1) & mask) {
      const std::size_t home = Home(m_slots[at].session);
      // The entry may fill the hole when its home is not between the hole
      // and its own slot (cyclically).
      const bool homeAfterHole = ((at - home) & mask) < ((at - hole) & mask);
      if (homeAfterHole) continue;
      m_slots[hole] = m_slots[at];
      m_slots[at] = Entry();
      hole = at;
    }
  }
  void Grow() {
    std::vector<Entry> old(m_slots.empty() ? 16 : m_slots.size() * 2);
    old.swap(m_slots);
    for (const Entry& entry : old) {
      if (entry.session != nullptr) m_slots[Probe(entry.session)] = entry;
    }
  }

  std::vector<Entry> m_slots;  // size a power of two, at most half full
  std::size_t m_distinct = 0;
  std::size_t m_total = 0;
  std::size_t m_nulls = 0;
};

}  // namespace oesplugin
