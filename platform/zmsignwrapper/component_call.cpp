#include "component_call.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "component_text.h"
#include "signwrapper/rf_oesplugin.h"

namespace oescomp {

namespace {

using Clock = std::chrono::steady_clock;

long long MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

size_t BufferCount(OutputList outputs) {
  size_t count = 0;
  for (const Output& output : outputs) count += output.bytes != nullptr ? 1 : 0;
  return count;
}

}  // namespace

In::In(std::string bytes) : m_copy(std::move(bytes)) {
  if (m_copy.size() > static_cast<size_t>(INT_MAX)) throw InputTooLong();
}

SecretIn::~SecretIn() { Wipe(m_copy); }

FailureNote& ThreadFailureNote() {
  thread_local FailureNote note;
  return note;
}

// The buffer outputs of one C call: null pointers for a size query, else
// buffers of the given capacities. Fixed arrays, so that a call allocates
// nothing but the buffers themselves; only the first `count` entries are
// made and used.
struct ComponentCaller::Buffers {
  size_t count;
  unsigned char* pointers[kMaxBufferOutputs];
  int capacities[kMaxBufferOutputs];
  int lengths[kMaxBufferOutputs];

  explicit Buffers(size_t n) : count(n) {
    // More outputs than any C function of the sets has.
    if (n > kMaxBufferOutputs) throw std::length_error("too many output buffers");
    for (size_t i = 0; i < count; ++i) new (&m_storage[i]) std::string();
  }
  ~Buffers() {
    for (size_t i = 0; i < count; ++i) Storage(i).~basic_string();
  }
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;

  std::string& Storage(size_t i) { return *std::launder(reinterpret_cast<std::string*>(&m_storage[i])); }

  // Every buffer null: the component only writes the lengths.
  void ForQuery() {
    for (size_t i = 0; i < count; ++i) {
      pointers[i] = nullptr;
      capacities[i] = 0;
      lengths[i] = 0;
    }
  }
  // Buffers of the given capacities; a capacity of 0 stays a null pointer.
  void ForFetch(const int* wanted) {
    for (size_t i = 0; i < count; ++i) {
      std::string& storage = Storage(i);
      storage.assign(static_cast<size_t>(wanted[i]), '\0');
      pointers[i] = wanted[i] > 0 ? reinterpret_cast<unsigned char*>(&storage[0]) : nullptr;
      capacities[i] = wanted[i];
      lengths[i] = wanted[i];
    }
  }
  // A length the component answered that lies outside its buffer.
  bool Outside(size_t i) const { return lengths[i] < 0 || lengths[i] > capacities[i]; }
  bool AnyLength() const {
    return std::any_of(lengths, lengths + count, [](int n) { return n > 0; });
  }
  // Moves the fetched buffers into the outputs, each cut to its length.
  void Store(OutputList outputs) {
    size_t index = 0;
    for (const Output& output : outputs) {
      if (output.bytes == nullptr) continue;
      std::string& storage = Storage(index);
      storage.resize(static_cast<size_t>(lengths[index]));
      output.bytes->swap(storage);
      ++index;
    }
  }

 private:
  std::aligned_storage_t<sizeof(std::string), alignof(std::string)> m_storage[kMaxBufferOutputs];
};

ComponentCaller::ComponentCaller(std::string component, std::shared_ptr<CallTrace> trace)
    : m_component(std::move(component)), m_trace(std::move(trace)) {}

int ComponentCaller::Call(const char* function, TraceArgs inputs, CallRef<int()> call,
                          std::initializer_list<Output> outputs) {
  // The clock is read only for the trace.
  const Clock::time_point start = m_trace ? Clock::now() : Clock::time_point();
  const int result = call();
  if (m_trace) {
    Trace(function, inputs, result, OutputList(outputs.begin(), outputs.size()), Buffers(0), MicrosecondsSince(start));
  }
  return result;
}

void ComponentCaller::Trace(const char* function, TraceArgs inputs, int result, OutputList outputs,
                            const Buffers& buffers, long long microseconds) const {
  std::vector<std::string> arguments;
  arguments.reserve(inputs.size());
  for (const TraceArg& arg : inputs) arguments.push_back(TraceArgText(arg));
  std::vector<std::string> texts;
  size_t index = 0;
  for (const Output& output : outputs) {
    std::string text = std::string(output.name) + "=";
    if (output.number != nullptr) {
      texts.push_back(text + std::to_string(*output.number));
      continue;
    }
    if (output.handle != nullptr) {
      texts.push_back(TraceArgText(HandleArg(output.name, *output.handle)));
      continue;
    }
    const size_t i = index++;
    if (buffers.pointers[i] == nullptr || result != 0) {
      text += std::to_string(buffers.lengths[i]);
    } else if (buffers.Outside(i)) {
      text += std::to_string(buffers.lengths[i]) + "!";
    } else {
      text += BlockText(buffers.pointers[i], static_cast<size_t>(buffers.lengths[i]));
    }
    texts.push_back(text);
  }
  m_trace->Write(m_component, function, arguments, result, texts, microseconds);
}

int ComponentCaller::Invoke(const char* function, TraceArgs inputs, OutputList outputs, Buffers& buffers,
                            BufferCall call) {
  const Clock::time_point start = m_trace ? Clock::now() : Clock::time_point();
  const int result = call(buffers.pointers, buffers.lengths);
  if (m_trace) Trace(function, inputs, result, outputs, buffers, MicrosecondsSince(start));
  return result;
}

int ComponentCaller::Violation(int code, std::string text) {
  FailureNote& note = ThreadFailureNote();
  note.owner = this;
  note.code = code;
  note.text = std::move(text);
  return code;
}

namespace {

std::string NameOfBuffer(OutputList outputs, size_t wanted) {
  size_t index = 0;
  for (const Output& output : outputs) {
    if (output.bytes == nullptr) continue;
    if (index++ == wanted) return output.name;
  }
  return std::string();
}

// "<function> answered the length <n> for <output><rest>"
std::string Answered(const char* function, int length, OutputList outputs, size_t index, const std::string& rest) {
  return std::string(function) + " answered the length " + std::to_string(length) + " for " +
         NameOfBuffer(outputs, index) + rest;
}

std::string OutsideItsBuffer(int capacity) { return ", outside its buffer of " + std::to_string(capacity) + " bytes"; }

}  // namespace

int ComponentCaller::FetchByQuery(const char* function, TraceArgs inputs, OutputList outputs, bool exact,
                                  BufferCall call) {
  const size_t count = BufferCount(outputs);
  Buffers buffers(count);
  buffers.ForQuery();
  int result = Invoke(function, inputs, outputs, buffers, call);
  // Some components answer a size query with their "too small" code: a
  // failure that still gives lengths counts as the answer, and the fetch
  // decides.
  if (result != 0 && !buffers.AnyLength()) return result;

  int wanted[kMaxBufferOutputs];
  long long total = 0;
  for (size_t i = 0; i < count; ++i) {
    wanted[i] = buffers.lengths[i];
    if (wanted[i] < 0) return Violation(RF_OES_LENGTH_PROTOCOL, Answered(function, wanted[i], outputs, i, ""));
    total += wanted[i];
  }
  if (total > kMaxOutputBytes) {
    return Violation(RF_OES_OUTPUT_TOO_LARGE, std::string(function) + " asked for " + std::to_string(total) +
                                                  " bytes of output, more than the " + std::to_string(kMaxOutputBytes) +
                                                  " allowed");
  }
  if (total == 0) {
    buffers.Store(outputs);
    return 0;
  }

  buffers.ForFetch(wanted);
  result = Invoke(function, inputs, outputs, buffers, call);
  for (size_t i = 0; i < count; ++i) {
    if (result != 0 && buffers.lengths[i] <= buffers.capacities[i]) continue;
    if (buffers.Outside(i)) {
      return Violation(RF_OES_LENGTH_PROTOCOL,
                       Answered(function, buffers.lengths[i], outputs, i, OutsideItsBuffer(buffers.capacities[i])));
    }
    if (exact && buffers.lengths[i] != wanted[i]) {
      return Violation(RF_OES_LENGTH_PROTOCOL, Answered(function, buffers.lengths[i], outputs, i,
                                                        " after asking for " + std::to_string(wanted[i]) + " bytes"));
    }
  }
  if (result != 0) return result;
  buffers.Store(outputs);
  return 0;
}

int ComponentCaller::Query(const char* function, TraceArgs inputs, OutputList outputs, BufferCall call) {
  return FetchByQuery(function, inputs, outputs, true, call);
}

int ComponentCaller::QueryOne(const char* function, TraceArgs inputs, const char* output, std::string& bytes,
                              OneBufferCall call) {
  return Query(function, inputs, {BufferOut(output, bytes)},
               [&](unsigned char* const* buffers, int* lengths) { return call(buffers[0], &lengths[0]); });
}

// Zeroed memory for the first call of a generous fetch.
struct ComponentCaller::ZeroBlock {
  explicit ZeroBlock(size_t n) : size(n), bytes(new unsigned char[n]()) {}
  size_t size;
  std::unique_ptr<unsigned char[]> bytes;
};

// One generous call's buffers, lent from the kept block when it is free and
// large enough, else made afresh (zeroed either way, so that a component
// answering a length it did not fill hands on zeros, as from a new buffer).
// When the call is done, what the component may have written is zeroed
// again, the length it answered or, where that lies outside the buffer, the
// whole buffer, and the block is kept for the next call. Only a component
// that writes past the length it answers could leave bytes behind, and only
// its own earlier output could then reach a later answer of its that claims
// bytes it did not write.
class ComponentCaller::Lease {
 public:
  Lease(ComponentCaller& owner, Buffers& buffers, int capacity) : m_owner(owner), m_buffers(buffers) {
    const size_t size = buffers.count * static_cast<size_t>(capacity);
    m_block.reset(owner.m_kept.exchange(nullptr, std::memory_order_acquire));
    if (!m_block || m_block->size < size) m_block = std::make_unique<ZeroBlock>(size);
    for (size_t i = 0; i < buffers.count; ++i) {
      buffers.pointers[i] = m_block->bytes.get() + i * static_cast<size_t>(capacity);
      buffers.capacities[i] = capacity;
      buffers.lengths[i] = capacity;
    }
  }
  ~Lease() {
    for (size_t i = 0; i < m_buffers.count; ++i) {
      const int written = m_buffers.Outside(i) ? m_buffers.capacities[i] : m_buffers.lengths[i];
      std::memset(m_buffers.pointers[i], 0, static_cast<size_t>(written));
    }
    delete m_owner.m_kept.exchange(m_block.release(), std::memory_order_acq_rel);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

 private:
  ComponentCaller& m_owner;
  Buffers& m_buffers;
  std::unique_ptr<ZeroBlock> m_block;
};

ComponentCaller::~ComponentCaller() { delete m_kept.load(std::memory_order_acquire); }

int ComponentCaller::Generous(const char* function, TraceArgs inputs, OutputList outputs, int capacity,
                              BufferCall call) {
  const size_t count = BufferCount(outputs);
  Buffers buffers(count);
  Lease lease(*this, buffers, capacity);
  const int result = Invoke(function, inputs, outputs, buffers, call);
  for (size_t i = 0; i < count; ++i) {
    if (!buffers.Outside(i)) continue;
    // A failure with a length above the capacity: the buffer was too small.
    if (result != 0 && buffers.lengths[i] > buffers.capacities[i]) {
      return FetchByQuery(function, inputs, outputs, false, call);
    }
    if (result == 0) {
      return Violation(RF_OES_LENGTH_PROTOCOL,
                       Answered(function, buffers.lengths[i], outputs, i, OutsideItsBuffer(buffers.capacities[i])));
    }
  }
  if (result != 0) return result;
  size_t index = 0;
  for (const Output& output : outputs) {
    if (output.bytes == nullptr) continue;
    output.bytes->assign(reinterpret_cast<const char*>(buffers.pointers[index]),
                         static_cast<size_t>(buffers.lengths[index]));
    ++index;
  }
  return 0;
}

}  // namespace oescomp
