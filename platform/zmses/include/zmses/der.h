// A bounded reader over DER bytes. Take() is the only step that moves, and it
// checks what is left first, so no length read from the data can carry a
// reader past the end of its bytes. Reading an element hands back a reader
// over exactly its content, so a parser reads like the grammar it follows:
//
//   DerReader value(bytes), fields;
//   if (!value.Read(kDerSequence, &fields) || !value.Empty()) return false;
//   DerReader version;
//   if (!fields.Read(kDerInteger, &version)) return false;
//
// Every reader is a view: the bytes it reads must outlive it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zmses {

// First identifier octets (class, constructed bit, tag number).
inline constexpr unsigned char kDerInteger = 0x02;
inline constexpr unsigned char kDerBitString = 0x03;
inline constexpr unsigned char kDerOctetString = 0x04;
inline constexpr unsigned char kDerOid = 0x06;
inline constexpr unsigned char kDerSequence = 0x30;
inline constexpr unsigned char kDerSet = 0x31;
inline constexpr unsigned char kDerContextZero = 0xA0;  // [0], constructed
inline constexpr unsigned char kDerClassMask = 0xC0;
inline constexpr unsigned char kDerConstructed = 0x20;
inline constexpr unsigned char kDerTagMask = 0x1F;

// One element as read (below).
struct DerElement;

class DerReader {
 public:
  DerReader() = default;
  // A null pointer gives an empty reader.
  DerReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(data ? size : 0) {}
  explicit DerReader(std::string_view bytes)
      : DerReader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) {}

  std::size_t Remaining() const { return m_size; }
  bool Empty() const { return m_size == 0; }
  // Where the next byte would be read from.
  const unsigned char* Data() const { return m_data; }
  std::string_view View() const { return std::string_view(reinterpret_cast<const char*>(m_data), m_size); }

  // The next `count` bytes as a reader of their own (when `taken` is not
  // null); false, and no move, when fewer are left.
  bool Take(std::size_t count, DerReader* taken = nullptr) {
    if (count > m_size) return false;
    if (taken) *taken = DerReader(m_data, count);
    m_data += count;
    m_size -= count;
    return true;
  }
  bool ReadByte(unsigned char* out) {
    DerReader byte;
    if (!Take(1, &byte)) return false;
    *out = *byte.m_data;
    return true;
  }

  // One element. Its identifier may have a high tag number (the base-128
  // octets are passed over; the first octet is what `identifier` holds);
  // its length must be definite, in the short form or the long form with
  // one to four octets (not necessarily minimal), and its content must fit
  // in what is left. False, and no move, otherwise.
  bool ReadElement(DerElement* element);
  // The same for an element whose first identifier octet is `identifier`:
  // `content` receives its content octets.
  bool Read(unsigned char identifier, DerReader* content);
  // Passes over one element of any kind.
  bool Skip();
  // The first identifier octet of the next element, without moving.
  bool Peek(unsigned char* identifier) const {
    if (m_size == 0) return false;
    *identifier = *m_data;
    return true;
  }

 private:
  const unsigned char* m_data = nullptr;
  std::size_t m_size = 0;
};

// Its first identifier octet, its content, and its whole encoding
// (identifier, length and content octets).
struct DerElement {
  unsigned char identifier = 0;
  std::size_t headerLength = 0;  // identifier and length octets
  DerReader content;
  DerReader whole;
};

inline bool DerReader::ReadElement(DerElement* element) {
  DerReader rest = *this;
  unsigned char identifier = 0;
  if (!rest.ReadByte(&identifier)) return false;
  if ((identifier & kDerTagMask) == kDerTagMask) {
    // High tag number: base-128 octets, the last one without bit 8.
    unsigned char octet = 0;
    do {
      if (!rest.ReadByte(&octet)) return false;
    } while (octet & 0x80);
  }
  unsigned char first = 0;
  if (!rest.ReadByte(&first)) return false;
  std::size_t length = first;
  if (first >= 0x80) {
    // 0x80 is the indefinite form; more than four octets is more than any
    // value read here can hold.
    const unsigned count = first & 0x7F;
    if (count == 0 || count > 4) return false;
    length = 0;
    for (unsigned i = 0; i < count; ++i) {
      unsigned char octet = 0;
      if (!rest.ReadByte(&octet)) return false;
      length = (length << 8) | octet;
    }
  }
  const std::size_t headerLength = m_size - rest.m_size;
  DerReader content;
  if (!rest.Take(length, &content)) return false;
  DerReader whole;
  Take(headerLength + length, &whole);
  if (element) *element = DerElement{identifier, headerLength, content, whole};
  return true;
}

inline bool DerReader::Read(unsigned char identifier, DerReader* content) {
  DerReader rest = *this;
  DerElement element;
  if (!rest.ReadElement(&element) || element.identifier != identifier) return false;
  *this = rest;
  if (content) *content = element.content;
  return true;
}

inline bool DerReader::Skip() { return ReadElement(nullptr); }

// BER as DER where the two differ in form only: indefinite lengths become
// definite, lengths minimal, constructed OCTET STRINGs and character strings
// one primitive string. The order of elements is kept (a SET is not sorted),
// so bytes that are DER already come out unchanged. Reads the first element
// of `ber` (bytes after it are left alone; `used` receives its size) and
// nests at most 64 deep. False for bytes that do not decode as BER.
bool BerToDer(std::string_view ber, std::string* der, std::size_t* used = nullptr);

}  // namespace zmses
