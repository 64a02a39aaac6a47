// The two-call length protocol of every output. A null buffer or a capacity
// of 0 (or less) asks only for the length; a capacity too small answers
// SOFTOES_ERR_BUFFER_TOO_SMALL with the length needed; nothing is ever
// written past the capacity. Functions with several outputs write all of
// them or none.
#pragma once

#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>

#include "softoes/formats.h"
#include "softoes/softoes_codes.h"

namespace softoes {
namespace component {

struct Output {
  unsigned char* buffer;
  int* length;
  const unsigned char* data;
  std::size_t size;

  Output(unsigned char* b, int* l, const Bytes& value) : buffer(b), length(l), data(value.data()), size(value.size()) {}
  Output(unsigned char* b, int* l, const std::string& value)
      : buffer(b), length(l), data(reinterpret_cast<const unsigned char*>(value.data())), size(value.size()) {}
};

inline unsigned long WriteOutputs(std::initializer_list<Output> outputs) {
  bool tooSmall = false;
  for (const Output& out : outputs) {
    if (out.length == nullptr) {
      if (out.buffer != nullptr) return SOFTOES_ERR_ARGUMENT;
      continue;  // the caller does not want this one
    }
    if (out.size > static_cast<std::size_t>(INT_MAX)) return SOFTOES_ERR_INTERNAL;
    if (out.buffer != nullptr && *out.length > 0 && static_cast<std::size_t>(*out.length) < out.size) {
      tooSmall = true;
    }
  }
  for (const Output& out : outputs) {
    if (out.length == nullptr) continue;
    const bool query = out.buffer == nullptr || *out.length <= 0;
    if (!tooSmall && !query && out.size > 0) std::memcpy(out.buffer, out.data, out.size);
    *out.length = static_cast<int>(out.size);
  }
  return tooSmall ? SOFTOES_ERR_BUFFER_TOO_SMALL : SOFTOES_OK;
}

inline unsigned long WriteOutput(unsigned char* buffer, int* length, const Bytes& value) {
  if (length == nullptr) return SOFTOES_ERR_ARGUMENT;
  return WriteOutputs({Output(buffer, length, value)});
}
inline unsigned long WriteOutput(unsigned char* buffer, int* length, const std::string& value) {
  if (length == nullptr) return SOFTOES_ERR_ARGUMENT;
  return WriteOutputs({Output(buffer, length, value)});
}

// Input buffers: a null pointer with a length above 0, or a negative
// length, is refused.
inline bool ReadInput(const unsigned char* data, int length, Bytes* out) {
  if (length < 0 || (data == nullptr && length > 0)) return false;
  out->assign(data, data + length);
  return true;
}
inline bool ReadInput(const unsigned char* data, int length, std::string* out) {
  if (length < 0 || (data == nullptr && length > 0)) return false;
  out->assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  return true;
}

}  // namespace component
}  // namespace softoes
