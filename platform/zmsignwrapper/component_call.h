// Calling a component's C functions: every call traced, and outputs fetched
// by the two-call length protocol without ever trusting a length the
// component returns.
//
// Protocol: an output is a buffer and an int holding its capacity on entry
// and the length written on return; a null buffer asks for the length only.
//   - Query (calls without side effects): ask for every length with null
//     buffers, then fetch into buffers of exactly those lengths. The second
//     call must answer the same lengths. A size query answered with a
//     failure code but with lengths counts as the lengths (some components
//     answer it with their "too small" code); the fetch then decides.
//   - Generous (calls with side effects: signing, time-stamps, date-times,
//     digests): call once with a large buffer; only when the component
//     answers a failure with a length above the capacity ("too small") ask
//     for the length and call once more. The last call may answer a shorter
//     length (signatures vary in length), never a longer one. The large
//     buffer is zeroed memory the caller keeps from call to call (see
//     ComponentCaller); what the component answered is copied out at its
//     length, so an output never holds more memory than its bytes.
// A length below 0 or above the capacity is RF_OES_LENGTH_PROTOCOL and is
// never used to read or copy; a length above kMaxOutputBytes is
// RF_OES_OUTPUT_TOO_LARGE. Outputs are written only on success.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "call_trace.h"

namespace oescomp {

// The output room the adapters hand out for all outputs of one call together.
constexpr int kMaxOutputBytes = 64 * 1024 * 1024;
// First buffers of the generous calls.
constexpr int kSmallCapacity = 4 * 1024;       // digests, date-times
constexpr int kSignedValueCapacity = 1 << 20;  // signed values, time-stamps
// The most buffer outputs one C function has (OESV4_GetSignInfo).
constexpr std::size_t kMaxBufferOutputs = 19;

// One output of a C call: a buffer the call fills, or a number or handle it
// writes (those are only traced, read when the call has returned).
struct Output {
  const char* name;
  std::string* bytes;
  const int* number;
  void* const* handle;
};
inline Output BufferOut(const char* name, std::string& bytes) { return {name, &bytes, nullptr, nullptr}; }
inline Output NumberOut(const char* name, const int& number) { return {name, nullptr, &number, nullptr}; }
inline Output HandleOut(const char* name, void* const& handle) { return {name, nullptr, nullptr, &handle}; }

// The outputs of one call: a view of outputs that outlive the call.
class OutputList {
 public:
  OutputList(const Output* items, std::size_t count) : m_items(items), m_count(count) {}
  const Output* begin() const { return m_items; }
  const Output* end() const { return m_items + m_count; }

 private:
  const Output* m_items;
  std::size_t m_count;
};

// The low 32 bits of an unsigned long result, as the int code they are.
inline int Code32(unsigned long result) { return static_cast<int>(static_cast<unsigned int>(result & 0xFFFFFFFFUL)); }

// A callable handed to one call, by reference: nothing is copied or
// allocated to pass a lambda, as a std::function might. It refers to what it
// was made from, so it is only ever a parameter, never kept.
template <typename Signature>
class CallRef;
template <typename R, typename... Args>
class CallRef<R(Args...)> {
 public:
  template <typename F, typename = std::enable_if_t<!std::is_same<std::decay_t<F>, CallRef>::value>>
  CallRef(F&& callable) noexcept  // converts implicitly, as std::function does
      : m_object(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        m_invoke([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return m_invoke(m_object, std::forward<Args>(args)...); }

 private:
  void* m_object;
  R (*m_invoke)(void*, Args...);
};

// A C call with output buffers: `buffers[i]` and `lengths[i]` are the
// pointer and the length of the i-th buffer output (numbers not counted).
using BufferCall = CallRef<int(unsigned char* const* buffers, int* lengths)>;
// A C call with one output buffer.
using OneBufferCall = CallRef<int(unsigned char* buffer, int* length)>;
// The arguments of a C call, for the trace.
using TraceArgs = std::initializer_list<TraceArg>;

namespace detail {
// The J-th of the interleaved output arguments: buffer 0, length 0, buffer
// 1, length 1, ...
template <std::size_t J>
auto OutputArgument(unsigned char* const* buffers, int* lengths) {
  if constexpr (J % 2 == 0) {
    return buffers[J / 2];
  } else {
    return &lengths[J / 2];
  }
}
template <typename Function, std::size_t... J, typename... Leading>
auto CallWithOutputs(Function function, unsigned char* const* buffers, int* lengths, std::index_sequence<J...>,
                     Leading... leading) {
  return function(leading..., OutputArgument<J>(buffers, lengths)...);
}
}  // namespace detail

// Calls `function(leading..., buffers[0], &lengths[0], ..., buffers[N-1],
// &lengths[N-1])`: the C prototypes take each of their N buffer outputs as
// its pointer and its length in turn, after the inputs.
template <std::size_t N, typename Function, typename... Leading>
auto WithOutputs(Function function, unsigned char* const* buffers, int* lengths, Leading... leading) {
  return detail::CallWithOutputs(function, buffers, lengths, std::make_index_sequence<2 * N>(), leading...);
}

// An input of a C call: the C prototypes take non-const buffers, so each
// gets a copy of its own that a careless component may scribble on, with a
// zero byte after it. Longer than an int can count: throws InputTooLong,
// which the adapters answer as RF_OES_INVALID_ARGUMENT.
struct InputTooLong {};
class In {
 public:
  explicit In(std::string bytes);  // by value: a temporary moves in
  unsigned char* p() { return reinterpret_cast<unsigned char*>(&m_copy[0]); }
  int n() const { return static_cast<int>(m_copy.size()); }
  const std::string& bytes() const { return m_copy; }

 protected:
  std::string m_copy;
};

// An input that is a secret (a PIN, an extended-parameter value): its copy is
// overwritten before its memory goes back to the heap.
class SecretIn : public In {
 public:
  explicit SecretIn(std::string bytes) : In(std::move(bytes)) {}
  ~SecretIn();
  SecretIn(const SecretIn&) = delete;
  SecretIn& operator=(const SecretIn&) = delete;
};

// Why the last adapter code of this thread was answered, for GetErrMessage.
struct FailureNote {
  const void* owner = nullptr;
  int code = 0;
  std::string text;
};
FailureNote& ThreadFailureNote();

class ComponentCaller {
 public:
  // `component` names the component in the trace; `trace` may be null.
  ComponentCaller(std::string component, std::shared_ptr<CallTrace> trace);
  ~ComponentCaller();
  ComponentCaller(const ComponentCaller&) = delete;
  ComponentCaller& operator=(const ComponentCaller&) = delete;

  // One call without output buffers; `outputs` may name numbers or handles
  // it writes, for the trace.
  int Call(const char* function, TraceArgs inputs, CallRef<int()> call, std::initializer_list<Output> outputs = {});
  int Query(const char* function, TraceArgs inputs, OutputList outputs, BufferCall call);
  int Query(const char* function, TraceArgs inputs, std::initializer_list<Output> outputs, BufferCall call) {
    return Query(function, inputs, OutputList(outputs.begin(), outputs.size()), call);
  }
  // Query of a call with one output buffer.
  int QueryOne(const char* function, TraceArgs inputs, const char* output, std::string& bytes, OneBufferCall call);
  int Generous(const char* function, TraceArgs inputs, OutputList outputs, int capacity, BufferCall call);
  int Generous(const char* function, TraceArgs inputs, std::initializer_list<Output> outputs, int capacity,
               BufferCall call) {
    return Generous(function, inputs, OutputList(outputs.begin(), outputs.size()), capacity, call);
  }

  const std::string& Component() const { return m_component; }

 private:
  struct Buffers;
  struct ZeroBlock;
  class Lease;
  int Invoke(const char* function, TraceArgs inputs, OutputList outputs, Buffers& buffers, BufferCall call);
  int FetchByQuery(const char* function, TraceArgs inputs, OutputList outputs, bool exact, BufferCall call);
  int Violation(int code, std::string text);
  void Trace(const char* function, TraceArgs inputs, int result, OutputList outputs, const Buffers& buffers,
             long long microseconds) const;

  std::string m_component;
  std::shared_ptr<CallTrace> m_trace;
  // The first buffers of the generous calls, all zero while kept here; null
  // while a call has them (a call at the same time on another thread then
  // uses a block of its own).
  std::atomic<ZeroBlock*> m_kept{nullptr};
};

}  // namespace oescomp
