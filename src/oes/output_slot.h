// OutputSlot: keeps the two output strings of the image buffer forms, with
// their capacity, from one call to the next.
//
// Those forms copy the provider's outputs into buffers they allocate for the
// host, so their own strings die with the call. Freeing a large output
// together with the host's buffer made the allocator hand the memory back to
// the system and fault it in again on the next call; the kept strings avoid
// that. One pair is kept per device (strings of more than kKeptCapacity are
// not); a call that finds the slot taken by another thread uses a pair of its
// own. Lock-free: the slot is one atomic pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace oesplugin {

struct ImageOutputs {
  std::string image;
  std::string second;
};

class OutputSlot {
 public:
  static constexpr std::size_t kKeptCapacity = 32u * 1024u * 1024u;

  OutputSlot() = default;
  ~OutputSlot() { delete m_kept.exchange(nullptr, std::memory_order_acquire); }
  OutputSlot(const OutputSlot&) = delete;
  OutputSlot& operator=(const OutputSlot&) = delete;

  // The kept pair, emptied, or a new one.
  std::unique_ptr<ImageOutputs> Take() {
    std::unique_ptr<ImageOutputs> outputs(m_kept.exchange(nullptr, std::memory_order_acquire));
    if (!outputs) return std::make_unique<ImageOutputs>();
    outputs->image.clear();
    outputs->second.clear();
    return outputs;
  }
  // Keeps the pair for the next call, unless it holds too much.
  void Give(std::unique_ptr<ImageOutputs> outputs) {
    if (outputs->image.capacity() + outputs->second.capacity() > kKeptCapacity) return;
    delete m_kept.exchange(outputs.release(), std::memory_order_acq_rel);
  }

 private:
  std::atomic<ImageOutputs*> m_kept{nullptr};
};

}  // namespace oesplugin
