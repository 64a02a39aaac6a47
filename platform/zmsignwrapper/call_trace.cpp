#include "call_trace.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "base/ca_file.h"

namespace oescomp {

namespace {

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

std::uint32_t Fnv1a(const void* data, size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

std::string BlockText(const void* data, size_t size) {
  if (size == 0) return "0";
  char digest[16];
  std::snprintf(digest, sizeof digest, "%08" PRIx32, Fnv1a(data, size));
  return std::to_string(size) + ":" + digest;
}

std::string TraceArgText(const TraceArg& arg) {
  std::string text = std::string(arg.name) + "=";
  switch (arg.kind) {
    case TraceArg::kBytes:
      return text + BlockText(arg.data, arg.size);
    case TraceArg::kSecret:
      return text + "***";
    case TraceArg::kNumber:
      return text + std::to_string(arg.number);
    case TraceArg::kHandle: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(arg.data));
      return text + hex;
    }
  }
  return text;
}

std::shared_ptr<CallTrace> CallTrace::Open(const std::string& path, std::string* error) {
  std::FILE* file = CA_OpenAppend(path);  // UTF-8 path; binary, so lines end in \n everywhere
  if (file == nullptr) {
    if (error != nullptr) *error = std::strerror(errno);
    return nullptr;
  }
  return std::shared_ptr<CallTrace>(new CallTrace(file));
}

CallTrace::~CallTrace() { std::fclose(m_file); }

void CallTrace::Write(const std::string& component, const char* function, const std::vector<std::string>& arguments,
                      int result, const std::vector<std::string>& outputs, long long microseconds) {
  const std::string line = component + " " + function + "(" + Join(arguments) + ") = " + std::to_string(result) +
                           " [" + Join(outputs) + "] " + std::to_string(microseconds) + "us\n";
  std::lock_guard<std::mutex> guard(m_lock);
  if (std::fwrite(line.data(), 1, line.size(), m_file) == line.size()) std::fflush(m_file);
  std::clearerr(m_file);
}

}  // namespace oescomp
