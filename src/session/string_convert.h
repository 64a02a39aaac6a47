// Conversions at the host boundary. Each operation says how a string crosses:
// by its full length (bytes, zero bytes kept) or as text (up to the first
// zero byte). Each crossing copies at most once: host inputs reach the
// provider by reference, and provider outputs the plug-in holds move into
// the host's strings (std::move at the call says so); only a text cut at a
// zero byte, a byte block given as pointer and length, and a provider record
// field filled from a host string are copies.
#pragma once

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/ca_array.h"
#include "base/ca_string.h"

namespace oesplugin {

// Host bytes as the provider takes them: the same bytes, not a copy (the
// host's string outlives the call).
inline const std::string& ToBytes(const CCA_String& s) { return s.Bytes(); }
inline std::string ToText(const CCA_String& s) { return std::string(s.c_str()); }
// Provider outputs the plug-in holds move into the host's string; an lvalue
// is copied.
inline CCA_String FromBytes(std::string&& s) { return CCA_String(std::move(s)); }
inline CCA_String FromBytes(const std::string& s) { return CCA_String(s); }
inline CCA_String FromText(const std::string& s) { return CCA_String(s.c_str()); }
// Text without a zero byte inside is all of its bytes, so it can move.
inline CCA_String FromText(std::string&& s) {
  if (std::memchr(s.data(), 0, s.size()) == nullptr) return CCA_String(std::move(s));
  return CCA_String(s.c_str());
}

// A byte block given as pointer and length: its bytes when the pointer is set
// and the length above 0, else empty. Operations that must refuse a bad block
// check it first with CallFrame::CheckBlock. AssignBlock puts them into a
// string the caller keeps, whose storage is reused.
inline void AssignBlock(std::string& to, const void* data, int length) {
  if (data == nullptr || length <= 0) {
    to.clear();
    return;
  }
  to.assign(static_cast<const char*>(data), static_cast<size_t>(length));
}
inline std::string BlockToBytes(const void* data, int length) {
  std::string bytes;
  AssignBlock(bytes, data, length);
  return bytes;
}

// Appends `items` to a host array under the array's own lock, so another
// holder of the lock sees all of them or none; when the array cannot grow it
// is put back as it was and the allocation failure goes to the frame. The
// items move into the array.
template <class T>
void AppendWhole(CCA_ObjArrayTemplate<T>& array, std::vector<T>&& items) {
  CCA_ArrayLock<T> lock(array);
  const int before = array.GetSize();
  for (T& item : items) {
    // One element at a time, so the array grows by its own rule as Add does.
    const int index = array.GetSize();
    if (!array.SetSize(index + 1)) {
      array.SetSize(before);
      throw std::bad_alloc();
    }
    array[index] = std::move(item);
  }
}

// Texts that must never reach a log: login texts and extended-parameter
// values. The only thing about them that can be printed is their length. A
// view of bytes that outlive it (the host's strings, or the frame's own).
class SecretBytes {
 public:
  explicit SecretBytes(const std::string& bytes) : m_bytes(bytes) {}
  std::size_t size() const { return m_bytes.size(); }
  // For handing the bytes to the provider, nothing else.
  const std::string& Reveal() const { return m_bytes; }

 private:
  const std::string& m_bytes;
};

}  // namespace oesplugin
