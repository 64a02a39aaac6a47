// Conversions at the host boundary. Each operation says how a string crosses:
// by its full length (bytes, zero bytes kept) or as text (up to the first
// zero byte).
#pragma once

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/ca_array.h"
#include "base/ca_string.h"

namespace oesplugin {

inline std::string ToBytes(const CCA_String& s) { return s.Bytes(); }
inline std::string ToText(const CCA_String& s) { return std::string(s.c_str()); }
inline CCA_String FromBytes(const std::string& s) { return CCA_String(s); }
inline CCA_String FromText(const std::string& s) { return CCA_String(s.c_str()); }

// A byte block given as pointer and length: its bytes when the pointer is set
// and the length above 0, else empty. Operations that must refuse a bad block
// check it first with CallFrame::CheckBlock.
inline std::string BlockToBytes(const void* data, int length) {
  if (data == nullptr || length <= 0) return std::string();
  return std::string(static_cast<const char*>(data), static_cast<size_t>(length));
}

// Appends `items` to a host array under the array's own lock, so another
// holder of the lock sees all of them or none; when the array cannot grow it
// is put back as it was and the allocation failure goes to the frame.
template <class T>
void AppendWhole(CCA_ObjArrayTemplate<T>& array, const std::vector<T>& items) {
  CCA_ArrayLock<T> lock(array);
  const int before = array.GetSize();
  for (const T& item : items) {
    if (array.Add(item) < 0) {
      array.SetSize(before);
      throw std::bad_alloc();
    }
  }
}

// Texts that must never reach a log: login texts and extended-parameter
// values. The only thing about them that can be printed is their length.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::string bytes) : m_bytes(std::move(bytes)) {}
  std::size_t size() const { return m_bytes.size(); }
  // For handing the bytes to the provider, nothing else.
  const std::string& Reveal() const { return m_bytes; }

 private:
  std::string m_bytes;
};

}  // namespace oesplugin
