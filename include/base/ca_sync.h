// Locks of the base library.
#pragma once

#include <mutex>

#include "base/ca_export.h"

// Wraps a standard mutex and gives it a scope guard, so the lock is released on each way out of
// the block. The mutex is not recursive: a thread that already holds it must not lock it again.
class CCA_MutexObject {
 public:
  CCA_MutexObject() = default;
  CCA_MutexObject(const CCA_MutexObject&) = delete;
  CCA_MutexObject& operator=(const CCA_MutexObject&) = delete;

  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }
  bool TryLock() { return m_mutex.try_lock(); }

 private:
  std::mutex m_mutex;
};

// Scoped lock: held from construction to destruction.
class CCA_MutexLock {
 public:
  explicit CCA_MutexLock(CCA_MutexObject& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~CCA_MutexLock() { m_mutex.Unlock(); }
  CCA_MutexLock(const CCA_MutexLock&) = delete;
  CCA_MutexLock& operator=(const CCA_MutexLock&) = delete;

 private:
  CCA_MutexObject& m_mutex;
};
