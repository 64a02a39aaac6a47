// BufferSlot: keeps the large strings of the image buffer forms, with their
// capacity, from one call to the next: the copies of the host's inputs that
// the provider reads and the two outputs it writes.
//
// Those forms take their inputs as pointer and length and copy the
// provider's outputs into buffers they allocate for the host, so strings of
// their own would die with each call. Freeing a large string together with
// the host's buffer made the allocator hand the memory back to the system
// and fault it in again on the next call; the kept strings avoid that. What
// a call finds in them is emptied or overwritten before the provider sees
// it, so no call's bytes reach another's outputs.
//
// One set is kept per device, unless it holds more than kKeptCapacity; a
// call that finds the slot taken by another thread uses a set of its own.
// Lock-free: the slot is one atomic pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace oesplugin {

struct ImageBuffers {
  std::string input;        // the first (or only) input block
  std::string secondInput;  // GetESLSealImage's second block
  std::string image;
  std::string second;

  std::size_t Capacity() const {
    return input.capacity() + secondInput.capacity() + image.capacity() + second.capacity();
  }
};

class BufferSlot {
 public:
  static constexpr std::size_t kKeptCapacity = 64u * 1024u * 1024u;

  BufferSlot() = default;
  ~BufferSlot() { delete m_kept.exchange(nullptr, std::memory_order_acquire); }
  BufferSlot(const BufferSlot&) = delete;
  BufferSlot& operator=(const BufferSlot&) = delete;

  // The kept set with its outputs emptied, or a new one. The inputs keep
  // their old bytes until the caller assigns them.
  std::unique_ptr<ImageBuffers> Take() {
    std::unique_ptr<ImageBuffers> buffers(m_kept.exchange(nullptr, std::memory_order_acquire));
    if (!buffers) return std::make_unique<ImageBuffers>();
    buffers->image.clear();
    buffers->second.clear();
    return buffers;
  }
  // Keeps the set for the next call, unless it holds too much.
  void Give(std::unique_ptr<ImageBuffers> buffers) noexcept {
    if (!buffers || buffers->Capacity() > kKeptCapacity) return;
    delete m_kept.exchange(buffers.release(), std::memory_order_acq_rel);
  }

 private:
  std::atomic<ImageBuffers*> m_kept{nullptr};
};

// The set of one call: taken from the slot, given back when the call ends,
// whatever its outcome.
class BufferLease {
 public:
  explicit BufferLease(BufferSlot& slot) : m_slot(slot), m_buffers(slot.Take()) {}
  ~BufferLease() { m_slot.Give(std::move(m_buffers)); }
  BufferLease(const BufferLease&) = delete;
  BufferLease& operator=(const BufferLease&) = delete;

  ImageBuffers* operator->() const { return m_buffers.get(); }

 private:
  BufferSlot& m_slot;
  std::unique_ptr<ImageBuffers> m_buffers;
};

}  // namespace oesplugin
