// CCA_ObjArrayTemplate<T>: a lockable array of objects.
//
// Growth: when a new size exceeds the allocated capacity, the capacity grows
// to at least the new size and at least by the step the caller gave; without a
// step (growBy < 1) the step is an eighth of the current size, clamped to
// 4..1024 elements. New elements are value-initialised (empty strings, zero
// numbers). Resizing runs under the array's own lock, which callers may also
// take with Lock()/Unlock() around a sequence of steps (it is recursive).
#pragma once

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

template <class T>
class CCA_ObjArrayTemplate {
 public:
  CCA_ObjArrayTemplate() = default;
  CCA_ObjArrayTemplate(const CCA_ObjArrayTemplate& other) { CopyFrom(other); }
  CCA_ObjArrayTemplate& operator=(const CCA_ObjArrayTemplate& other) {
    if (this != &other) {
      // Copy under the other's lock, then take ours: never both at once.
      CCA_ObjArrayTemplate copy(other);
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      m_items.swap(copy.m_items);
      m_capacity = copy.m_capacity;
    }
    return *this;
  }

  int GetSize() const { return static_cast<int>(m_items.size()); }
  int GetUpperBound() const { return GetSize() - 1; }
  bool IsEmpty() const { return m_items.empty(); }
  // Elements allocated; what the growth rule above produces.
  int GetCapacity() const { return m_capacity; }

  // Sets the number of elements. Returns false, leaving the array unchanged,
  // for a negative size or when memory cannot be had.
  bool SetSize(int newSize, int growBy = -1) {
    if (newSize < 0) return false;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    try {
      if (newSize > m_capacity) {
        int step = growBy;
        if (step < 1) step = std::min(1024, std::max(4, GetSize() / 8));
        long long target = std::max<long long>(newSize, static_cast<long long>(m_capacity) + step);
        target = std::min<long long>(target, std::numeric_limits<int>::max());
        m_items.reserve(static_cast<size_t>(target));
        m_items.resize(static_cast<size_t>(newSize));
        m_capacity = static_cast<int>(target);
      } else {
        m_items.resize(static_cast<size_t>(newSize));
      }
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
    return true;
  }

  // Appends one element; returns its index, or -1 when the array cannot grow.
  int Add(const T& item) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    int index = GetSize();
    if (!SetSize(index + 1)) return -1;
    m_items[static_cast<size_t>(index)] = item;
    return index;
  }

  void RemoveAll() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_items.clear();
    m_items.shrink_to_fit();
    m_capacity = 0;
  }

  T& operator[](int index) { return m_items[static_cast<size_t>(index)]; }
  const T& operator[](int index) const { return m_items[static_cast<size_t>(index)]; }
  T& ElementAt(int index) { return m_items[static_cast<size_t>(index)]; }
  const T& GetAt(int index) const { return m_items[static_cast<size_t>(index)]; }
  void SetAt(int index, const T& item) { m_items[static_cast<size_t>(index)] = item; }
  T* GetData() { return m_items.data(); }

  void Lock() { m_lock.lock(); }
  void Unlock() { m_lock.unlock(); }

 private:
  void CopyFrom(const CCA_ObjArrayTemplate& other) {
    std::lock_guard<std::recursive_mutex> guard(other.m_lock);
    m_items = other.m_items;
    m_capacity = static_cast<int>(m_items.size());
  }

  mutable std::recursive_mutex m_lock;  // guards m_items and m_capacity
  std::vector<T> m_items;
  int m_capacity = 0;
};

// Holds an array's own lock for a scope, so that a sequence of steps (say,
// appending several elements) is seen whole or not at all by another holder.
template <class T>
class CCA_ArrayLock {
 public:
  explicit CCA_ArrayLock(CCA_ObjArrayTemplate<T>& array) : m_array(array) { m_array.Lock(); }
  ~CCA_ArrayLock() { m_array.Unlock(); }
  CCA_ArrayLock(const CCA_ArrayLock&) = delete;
  CCA_ArrayLock& operator=(const CCA_ArrayLock&) = delete;

 private:
  CCA_ObjArrayTemplate<T>& m_array;
};
