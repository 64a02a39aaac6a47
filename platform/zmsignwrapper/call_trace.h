// The call trace: with OES_TRACE=<file>, one line per C call of every
// component, appended to that file, after one line that starts the run:
//
//   <time> OES call trace of <program>, process <id>
//   <time> <component> <function>(<argument>, ...) = <result> [<output>, ...] <duration>us
//
// <time> is UTC with microseconds ("2025-03-01T10:15:02.123456Z"): when the
// run started, and when each call returned.
// An argument or output is written as `name=value`: a byte block as its
// length and the first 8 hex digits of its FNV-1a digest ("32:9f3c01aa", or
// "0" when empty), a number as itself, a handle in hex, and a PIN, password
// or extended-parameter value always as "***". An output buffer is written
// as its returned length alone when it was only a size query or the call
// failed; a returned length outside the buffer gets a trailing "!" and the
// buffer is never read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oescomp {

// One argument of a C call as the trace shows it.
struct TraceArg {
  enum Kind { kBytes, kSecret, kNumber, kHandle };
  const char* name;
  Kind kind;
  const void* data;
  size_t size;
  long long number;
};

inline TraceArg BytesArg(const char* name, const std::string& value) {
  return {name, TraceArg::kBytes, value.data(), value.size(), 0};
}
inline TraceArg SecretArg(const char* name) { return {name, TraceArg::kSecret, nullptr, 0, 0}; }
inline TraceArg NumberArg(const char* name, long long value) {
  return {name, TraceArg::kNumber, nullptr, 0, value};
}
inline TraceArg HandleArg(const char* name, const void* handle) {
  return {name, TraceArg::kHandle, handle, 0, 0};
}

// 32-bit FNV-1a.
std::uint32_t Fnv1a(const void* data, size_t size);
// "0", or "<length>:<8 hex digits of the digest>".
std::string BlockText(const void* data, size_t size);
// "name=value" for the trace.
std::string TraceArgText(const TraceArg& arg);

// Text on one line: control characters shown as '?'.
std::string OneLine(std::string text);
// The time now as the trace writes it.
std::string TraceTime();

class CallTrace {
 public:
  // Opens the file for appending (created when missing, readable by its
  // owner only) and writes the line that starts the run. A symbolic link at
  // the path is refused rather than followed, and so is anything but a
  // regular file. Null, with `error` set, when it cannot be opened.
  static std::shared_ptr<CallTrace> Open(const std::string& path, std::string* error);
  ~CallTrace();
  CallTrace(const CallTrace&) = delete;
  CallTrace& operator=(const CallTrace&) = delete;

  // Writes one line; a failed write is dropped, never reported.
  void Write(const std::string& component, const char* function, const std::vector<std::string>& arguments,
             int result, const std::vector<std::string>& outputs, long long microseconds);

 private:
  explicit CallTrace(std::FILE* file) : m_file(file) {}
  void WriteLine(const std::string& line);
  std::mutex m_lock;  // guards m_file: one whole line at a time
  std::FILE* m_file;
};

}  // namespace oescomp
