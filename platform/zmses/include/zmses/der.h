// A bounded reader over DER bytes. Take() is the only step that moves, and it
// checks what is left first, so no length read from the data can carry the
// cursor past the end of its bytes.
#pragma once

#include <cstddef>

namespace oesplugin {
namespace der {

class Cursor {
 public:
  // A null pointer or a length of 0 or less gives an empty cursor.
  Cursor(const unsigned char* data, long length)
      : m_data(data), m_size(data && length > 0 ? static_cast<std::size_t>(length) : 0) {}

  long Remaining() const { return static_cast<long>(m_size - m_pos); }
  // Where the next byte would be read from.
  const unsigned char* Position() const { return m_data + m_pos; }

  // The next `count` bytes, or null (and no move) when fewer are left.
  const unsigned char* Take(long count) {
    if (count < 0 || static_cast<std::size_t>(count) > m_size - m_pos) return nullptr;
    const unsigned char* taken = m_data + m_pos;
    m_pos += static_cast<std::size_t>(count);
    return taken;
  }

  bool ReadByte(unsigned char& out) {
    const unsigned char* byte = Take(1);
    if (!byte) return false;
    out = *byte;
    return true;
  }

 private:
  const unsigned char* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

// Reads the identifier octets (high tag numbers included) and the length
// octets of one element. Only definite lengths in short form or in long form
// with one to four octets are taken, and only when the content they announce
// fits in what is left; the cursor then stands at the first content octet.
// `identifier` is the first identifier octet (class, constructed bit, tag).
inline bool ReadHeader(Cursor& cursor, unsigned char& identifier, long& contentLength) {
  if (!cursor.ReadByte(identifier)) return false;
  if ((identifier & 0x1F) == 0x1F) {
    // High tag number: base-128 octets, the last one without bit 8.
    unsigned char octet = 0;
    do {
      if (!cursor.ReadByte(octet)) return false;
    } while (octet & 0x80);
  }

  unsigned char first = 0;
  if (!cursor.ReadByte(first)) return false;
  unsigned long length = 0;
  if (first < 0x80) {
    length = first;
  } else {
    // 0x80 is the indefinite form; more than four octets is more than any
    // value we read can hold.
    const unsigned count = first & 0x7F;
    if (count == 0 || count > 4) return false;
    for (unsigned i = 0; i < count; ++i) {
      unsigned char octet = 0;
      if (!cursor.ReadByte(octet)) return false;
      length = (length << 8) | octet;
    }
  }
  if (length > static_cast<unsigned long>(cursor.Remaining())) return false;
  contentLength = static_cast<long>(length);
  return true;
}

}  // namespace der
}  // namespace oesplugin
