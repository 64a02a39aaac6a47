// CCA_ObjMap<K, V>: a chained hash map.
//
// The bucket table is allocated at the first insertion with
// CalcHashTableSize(initial size) buckets (17 unless InitHashTable says
// otherwise). When the number of entries reaches the table size, the table
// grows to CalcHashTableSize(count + count / 2) and every entry is rehashed.
// Iteration (GetStartPosition / GetNextAssoc) visits the buckets in table
// order and each bucket's chain from its head, so it follows HashKey.
// Keys compare with operator==. The map is not synchronised.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "base/ca_export.h"
#include "base/ca_string.h"

// Smallest prime not below `count` (at least 2): the bucket count used for a
// table meant to hold `count` entries.
ZMBASE_API unsigned CalcHashTableSize(unsigned count);

ZMBASE_API unsigned HashKey(const CCA_String& key);
inline unsigned HashKey(int key) { return static_cast<unsigned>(key) * 2654435761u; }
inline unsigned HashKey(const void* key) {
  return HashKey(static_cast<int>(reinterpret_cast<std::size_t>(key) >> 3));
}

// Opaque iteration cursor; null when iteration is over.
typedef void* CA_POSITION;

template <class K, class V>
class CCA_ObjMap {
  struct Assoc {
    Assoc* next;
    unsigned hash;
    K key;
    V value;
  };

 public:
  CCA_ObjMap() = default;
  CCA_ObjMap(const CCA_ObjMap& other) { CopyFrom(other); }
  CCA_ObjMap& operator=(const CCA_ObjMap& other) {
    if (this != &other) {
      RemoveAll();
      CopyFrom(other);
    }
    return *this;
  }
  ~CCA_ObjMap() { RemoveAll(); }

  // Sets the size the table starts with; only before the first insertion.
  void InitHashTable(unsigned size) {
    if (m_table.empty()) m_initialSize = size;
  }
  unsigned GetHashTableSize() const { return static_cast<unsigned>(m_table.size()); }
  int GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

  bool Lookup(const K& key, V& value) const {
    const Assoc* assoc = Find(key);
    if (!assoc) return false;
    value = assoc->value;
    return true;
  }
  const V* PLookup(const K& key) const {
    const Assoc* assoc = Find(key);
    return assoc ? &assoc->value : nullptr;
  }

  // The value under `key`, inserted value-initialised when absent.
  V& operator[](const K& key) {
    Assoc* assoc = const_cast<Assoc*>(Find(key));
    if (assoc) return assoc->value;
    return Insert(key)->value;
  }
  void SetAt(const K& key, const V& value) { (*this)[key] = value; }

  bool RemoveKey(const K& key) {
    if (m_table.empty()) return false;
    unsigned hash = HashKey(key);
    Assoc** link = &m_table[hash % m_table.size()];
    for (Assoc* assoc = *link; assoc; link = &assoc->next, assoc = assoc->next) {
      if (assoc->hash == hash && assoc->key == key) {
        *link = assoc->next;
        delete assoc;
        --m_count;
        return true;
      }
    }
    return false;
  }

  void RemoveAll() {
    for (Assoc*& head : m_table) {
      while (head) {
        Assoc* next = head->next;
        delete head;
        head = next;
      }
    }
    m_table.clear();
    m_count = 0;
  }

  CA_POSITION GetStartPosition() const { return First(0); }
  // Reads the entry at `pos` and moves `pos` to the next one (null at the end).
  void GetNextAssoc(CA_POSITION& pos, K& key, V& value) const {
    const Assoc* assoc = static_cast<const Assoc*>(pos);
    key = assoc->key;
    value = assoc->value;
    if (assoc->next) {
      pos = assoc->next;
    } else {
      pos = First(assoc->hash % m_table.size() + 1);
    }
  }

 private:
  CA_POSITION First(std::size_t bucket) const {
    for (; bucket < m_table.size(); ++bucket) {
      if (m_table[bucket]) return m_table[bucket];
    }
    return nullptr;
  }

  const Assoc* Find(const K& key) const {
    if (m_table.empty()) return nullptr;
    unsigned hash = HashKey(key);
    for (const Assoc* assoc = m_table[hash % m_table.size()]; assoc; assoc = assoc->next) {
      if (assoc->hash == hash && assoc->key == key) return assoc;
    }
    return nullptr;
  }

  Assoc* Insert(const K& key) {
    if (m_table.empty()) {
      m_table.assign(CalcHashTableSize(m_initialSize), nullptr);
    } else if (static_cast<unsigned>(m_count) >= m_table.size()) {
      Rehash(CalcHashTableSize(static_cast<unsigned>(m_count + m_count / 2)));
    }
    unsigned hash = HashKey(key);
    Assoc*& head = m_table[hash % m_table.size()];
    head = new Assoc{head, hash, key, V()};
    ++m_count;
    return head;
  }

  void Rehash(unsigned size) {
    std::vector<Assoc*> table(size, nullptr);
    // Walk each old chain from its tail so that chains keep their order.
    for (Assoc* head : m_table) {
      std::vector<Assoc*> chain;
      for (Assoc* assoc = head; assoc; assoc = assoc->next) chain.push_back(assoc);
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Assoc*& slot = table[(*it)->hash % size];
        (*it)->next = slot;
        slot = *it;
      }
    }
    m_table.swap(table);
  }

  void CopyFrom(const CCA_ObjMap& other) {
    m_initialSize = other.m_initialSize;
    for (CA_POSITION pos = other.GetStartPosition(); pos;) {
      K key;
      V value;
      other.GetNextAssoc(pos, key, value);
      SetAt(key, value);
    }
  }

  std::vector<Assoc*> m_table;
  unsigned m_initialSize = 17;
  int m_count = 0;
};
