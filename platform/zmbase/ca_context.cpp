#include "base/ca_context.h"

#include <atomic>
#include <mutex>
#include <new>

namespace {

std::atomic<CCA_Context*> g_context{nullptr};
// Serialises Create and Destroy; Get only reads the pointer.
std::mutex g_contextLock;

}  // namespace

CCA_Context* CCA_Context::Get() { return g_context.load(std::memory_order_acquire); }

void CCA_Context::Create() {
  std::lock_guard<std::mutex> guard(g_contextLock);
  if (g_context.load(std::memory_order_relaxed)) return;
  g_context.store(new (std::nothrow) CCA_Context(), std::memory_order_release);
}

void CCA_Context::Destroy() {
  std::lock_guard<std::mutex> guard(g_contextLock);
  delete g_context.exchange(nullptr, std::memory_order_acq_rel);
}
