#include "component_call.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "signwrapper/rf_oesplugin.h"

namespace oescomp {

namespace {

using Clock = std::chrono::steady_clock;

long long MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

std::vector<std::string> ArgTexts(const std::vector<TraceArg>& args) {
  std::vector<std::string> texts;
  texts.reserve(args.size());
  for (const TraceArg& arg : args) texts.push_back(TraceArgText(arg));
  return texts;
}

size_t BufferCount(const std::vector<Output>& outputs) {
  size_t count = 0;
  for (const Output& output : outputs) count += output.bytes != nullptr ? 1 : 0;
  return count;
}

}  // namespace

In::In(const std::string& bytes) : m_copy(bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw InputTooLong();
}

FailureNote& ThreadFailureNote() {
  thread_local FailureNote note;
  return note;
}

// The buffer outputs of one C call: null pointers for a size query, else
// buffers of the given capacities.
struct ComponentCaller::Buffers {
  std::vector<std::string> storage;
  std::vector<unsigned char*> pointers;
  std::vector<int> capacities;
  std::vector<int> lengths;

  explicit Buffers(size_t count) : storage(count), pointers(count, nullptr), capacities(count, 0), lengths(count, 0) {}

  // Every buffer null: the component only writes the lengths.
  void ForQuery() {
    for (size_t i = 0; i < pointers.size(); ++i) {
      pointers[i] = nullptr;
      capacities[i] = 0;
      lengths[i] = 0;
    }
  }
  // Buffers of the given capacities; a capacity of 0 stays a null pointer.
  void ForFetch(const std::vector<int>& wanted) {
    for (size_t i = 0; i < pointers.size(); ++i) {
      storage[i].assign(static_cast<size_t>(wanted[i]), '\0');
      pointers[i] = wanted[i] > 0 ? reinterpret_cast<unsigned char*>(&storage[i][0]) : nullptr;
      capacities[i] = wanted[i];
      lengths[i] = wanted[i];
    }
  }
  // A length the component answered that lies outside its buffer.
  bool Outside(size_t i) const { return lengths[i] < 0 || lengths[i] > capacities[i]; }
};

ComponentCaller::ComponentCaller(std::string component, std::shared_ptr<CallTrace> trace)
    : m_component(std::move(component)), m_trace(std::move(trace)) {}

int ComponentCaller::Call(const char* function, const std::vector<TraceArg>& inputs, const std::function<int()>& call,
                          const std::vector<Output>& outputs) {
  // The clock is read only for the trace.
  const Clock::time_point start = m_trace ? Clock::now() : Clock::time_point();
  const int result = call();
  if (m_trace) {
    m_trace->Write(m_component, function, ArgTexts(inputs), result, OutputTexts(outputs, Buffers(0), result),
                   MicrosecondsSince(start));
  }
  return result;
}

std::vector<std::string> ComponentCaller::OutputTexts(const std::vector<Output>& outputs, const Buffers& buffers,
                                                      int result) const {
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
  return texts;
}

int ComponentCaller::Invoke(const char* function, const std::vector<TraceArg>& inputs,
                            const std::vector<Output>& outputs, Buffers& buffers, const BufferCall& call) {
  const Clock::time_point start = m_trace ? Clock::now() : Clock::time_point();
  const int result = call(buffers.pointers.data(), buffers.lengths.data());
  if (m_trace) {
    m_trace->Write(m_component, function, ArgTexts(inputs), result, OutputTexts(outputs, buffers, result),
                   MicrosecondsSince(start));
  }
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

// Stores the fetched buffers into the outputs, each cut to its length.
void StoreOutputs(const std::vector<Output>& outputs, std::vector<std::string>& storage,
                  const std::vector<int>& lengths) {
  size_t index = 0;
  for (const Output& output : outputs) {
    if (output.bytes == nullptr) continue;
    storage[index].resize(static_cast<size_t>(lengths[index]));
    output.bytes->swap(storage[index]);
    ++index;
  }
}

std::string NameOfBuffer(const std::vector<Output>& outputs, size_t wanted) {
  size_t index = 0;
  for (const Output& output : outputs) {
    if (output.bytes == nullptr) continue;
    if (index++ == wanted) return output.name;
  }
  return std::string();
}

// "<function> answered the length <n> for <output><rest>"
std::string Answered(const char* function, int length, const std::vector<Output>& outputs, size_t index,
                     const std::string& rest) {
  return std::string(function) + " answered the length " + std::to_string(length) + " for " +
         NameOfBuffer(outputs, index) + rest;
}

std::string OutsideItsBuffer(int capacity) { return ", outside its buffer of " + std::to_string(capacity) + " bytes"; }

}  // namespace

int ComponentCaller::FetchByQuery(const char* function, const std::vector<TraceArg>& inputs,
                                  const std::vector<Output>& outputs, bool exact, const BufferCall& call) {
  const size_t count = BufferCount(outputs);
  Buffers buffers(count);
  buffers.ForQuery();
  int result = Invoke(function, inputs, outputs, buffers, call);
  // Some components answer a size query with their "too small" code: a
  // failure that still gives lengths counts as the answer, and the fetch
  // decides.
  if (result != 0 && std::none_of(buffers.lengths.begin(), buffers.lengths.end(), [](int n) { return n > 0; })) {
    return result;
  }

  std::vector<int> wanted(buffers.lengths);
  long long total = 0;
  for (size_t i = 0; i < count; ++i) {
    if (wanted[i] < 0) return Violation(RF_OES_LENGTH_PROTOCOL, Answered(function, wanted[i], outputs, i, ""));
    total += wanted[i];
  }
  if (total > kMaxOutputBytes) {
    return Violation(RF_OES_OUTPUT_TOO_LARGE, std::string(function) + " asked for " + std::to_string(total) +
                                                  " bytes of output, more than the " +
                                                  std::to_string(kMaxOutputBytes) + " allowed");
  }
  if (total == 0) {
    StoreOutputs(outputs, buffers.storage, buffers.lengths);
    return 0;
  }

  buffers.ForFetch(wanted);
  result = Invoke(function, inputs, outputs, buffers, call);
  for (size_t i = 0; i < count; ++i) {
    if (result != 0 && buffers.lengths[i] <= buffers.capacities[i]) continue;
    if (buffers.Outside(i)) {
      return Violation(RF_OES_LENGTH_PROTOCOL, Answered(function, buffers.lengths[i], outputs, i,
                                                        OutsideItsBuffer(buffers.capacities[i])));
    }
    if (exact && buffers.lengths[i] != wanted[i]) {
      return Violation(RF_OES_LENGTH_PROTOCOL,
                       Answered(function, buffers.lengths[i], outputs, i,
                                " after asking for " + std::to_string(wanted[i]) + " bytes"));
    }
  }
  if (result != 0) return result;
  StoreOutputs(outputs, buffers.storage, buffers.lengths);
  return 0;
}

int ComponentCaller::Query(const char* function, const std::vector<TraceArg>& inputs,
                           const std::vector<Output>& outputs, const BufferCall& call) {
  return FetchByQuery(function, inputs, outputs, true, call);
}

int ComponentCaller::QueryOne(const char* function, const std::vector<TraceArg>& inputs, const char* output,
                              std::string& bytes, const std::function<int(unsigned char*, int*)>& call) {
  return Query(function, inputs, {BufferOut(output, bytes)},
               [&](unsigned char* const* buffers, int* lengths) { return call(buffers[0], &lengths[0]); });
}

int ComponentCaller::Generous(const char* function, const std::vector<TraceArg>& inputs,
                              const std::vector<Output>& outputs, int capacity, const BufferCall& call) {
  const size_t count = BufferCount(outputs);
  Buffers buffers(count);
  buffers.ForFetch(std::vector<int>(count, capacity));
  const int result = Invoke(function, inputs, outputs, buffers, call);
  for (size_t i = 0; i < count; ++i) {
    if (!buffers.Outside(i)) continue;
    // A failure with a length above the capacity: the buffer was too small.
    if (result != 0 && buffers.lengths[i] > buffers.capacities[i]) {
      return FetchByQuery(function, inputs, outputs, false, call);
    }
    if (result == 0) {
      return Violation(RF_OES_LENGTH_PROTOCOL, Answered(function, buffers.lengths[i], outputs, i,
                                                        OutsideItsBuffer(buffers.capacities[i])));
    }
  }
  if (result != 0) return result;
  StoreOutputs(outputs, buffers.storage, buffers.lengths);
  return 0;
}

}  // namespace oescomp
