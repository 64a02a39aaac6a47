// A tiny DER encoder for building test inputs: certificates, chains, seal
// structures. Every function returns the encoded bytes, so values nest
// naturally: der::Seq(der::Integer(1), der::OctetString("abc")).
//
// An OID that is not dotted numbers throws std::invalid_argument: it is a
// mistake in the test itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace der {

// Tag bytes of the universal types used here.
constexpr std::uint8_t kBoolean = 0x01;
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kBitString = 0x03;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kNull = 0x05;
constexpr std::uint8_t kOid = 0x06;
constexpr std::uint8_t kUtf8String = 0x0C;
constexpr std::uint8_t kPrintableString = 0x13;
constexpr std::uint8_t kIa5String = 0x16;
constexpr std::uint8_t kUtcTime = 0x17;
constexpr std::uint8_t kGeneralizedTime = 0x18;
constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kSet = 0x31;

// The length octets: short form below 128, otherwise 0x80|n followed by n
// big-endian bytes with no leading zero byte.
inline std::string Length(std::size_t length) {
  if (length < 0x80) return std::string(1, static_cast<char>(length));
  std::string bytes;
  for (std::size_t rest = length; rest != 0; rest >>= 8) {
    bytes.insert(bytes.begin(), static_cast<char>(rest & 0xFF));
  }
  return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

// One element with a single-byte tag.
inline std::string Tlv(std::uint8_t tag, const std::string& content) {
  return std::string(1, static_cast<char>(tag)) + Length(content.size()) + content;
}

inline std::string Concat() { return std::string(); }
template <typename... Rest>
std::string Concat(const std::string& first, const Rest&... rest) {
  return first + Concat(rest...);
}

// SEQUENCE / SET of already encoded elements, in the order given.
template <typename... Elements>
std::string Seq(const Elements&... elements) {
  return Tlv(kSequence, Concat(elements...));
}
inline std::string SeqOf(const std::vector<std::string>& elements) {
  std::string content;
  for (const std::string& element : elements) content += element;
  return Tlv(kSequence, content);
}
template <typename... Elements>
std::string Set(const Elements&... elements) {
  return Tlv(kSet, Concat(elements...));
}

inline std::string OctetString(const std::string& bytes) { return Tlv(kOctetString, bytes); }
inline std::string BitString(const std::string& bytes, std::uint8_t unusedBits = 0) {
  return Tlv(kBitString, std::string(1, static_cast<char>(unusedBits)) + bytes);
}
inline std::string Null() { return Tlv(kNull, std::string()); }
inline std::string Boolean(bool value) { return Tlv(kBoolean, std::string(1, value ? '\xFF' : '\0')); }

// Minimal two's-complement encoding of a signed value.
inline std::string Integer(long long value) {
  std::string bytes;
  unsigned long long bits = static_cast<unsigned long long>(value);
  for (int i = 0; i < 8; ++i) {
    bytes.insert(bytes.begin(), static_cast<char>(bits & 0xFF));
    bits >>= 8;
  }
  // Drop leading bytes that only repeat the sign.
  while (bytes.size() > 1) {
    const auto b0 = static_cast<std::uint8_t>(bytes[0]);
    const auto b1 = static_cast<std::uint8_t>(bytes[1]);
    if ((b0 == 0x00 && (b1 & 0x80) == 0) || (b0 == 0xFF && (b1 & 0x80) != 0)) {
      bytes.erase(bytes.begin());
    } else {
      break;
    }
  }
  return Tlv(kInteger, bytes);
}
// A non-negative integer from big-endian magnitude bytes (serial numbers,
// moduli); a zero byte is put in front when the top bit is set.
inline std::string UnsignedInteger(const std::string& magnitude) {
  std::size_t start = 0;
  while (start + 1 < magnitude.size() && magnitude[start] == '\0') ++start;
  std::string bytes = magnitude.empty() ? std::string(1, '\0') : magnitude.substr(start);
  if (static_cast<std::uint8_t>(bytes[0]) & 0x80) bytes.insert(bytes.begin(), '\0');
  return Tlv(kInteger, bytes);
}

// Base-128 with the continuation bit on every byte but the last.
inline std::string Base128(unsigned long long value) {
  std::string bytes(1, static_cast<char>(value & 0x7F));
  for (value >>= 7; value != 0; value >>= 7) {
    bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  }
  return bytes;
}

// OBJECT IDENTIFIER from dotted text, e.g. "1.2.840.113549.1.1.11".
inline std::string Oid(const std::string& dotted) {
  std::vector<unsigned long long> arcs;
  std::size_t pos = 0;
  while (pos <= dotted.size()) {
    std::size_t end = dotted.find('.', pos);
    if (end == std::string::npos) end = dotted.size();
    if (end == pos) throw std::invalid_argument("der::Oid: empty arc in \"" + dotted + "\"");
    unsigned long long arc = 0;
    for (std::size_t i = pos; i < end; ++i) {
      if (dotted[i] < '0' || dotted[i] > '9') throw std::invalid_argument("der::Oid: bad text \"" + dotted + "\"");
      arc = arc * 10 + static_cast<unsigned long long>(dotted[i] - '0');
    }
    arcs.push_back(arc);
    pos = end + 1;
  }
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39)) {
    throw std::invalid_argument("der::Oid: bad first arcs in \"" + dotted + "\"");
  }
  std::string content = Base128(arcs[0] * 40 + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) content += Base128(arcs[i]);
  return Tlv(kOid, content);
}

inline std::string Ia5(const std::string& text) { return Tlv(kIa5String, text); }
inline std::string Utf8(const std::string& text) { return Tlv(kUtf8String, text); }
inline std::string Printable(const std::string& text) { return Tlv(kPrintableString, text); }
// Times are passed as their text, e.g. "260102030405Z" / "20260102030405Z".
inline std::string UtcTime(const std::string& text) { return Tlv(kUtcTime, text); }
inline std::string GeneralizedTime(const std::string& text) { return Tlv(kGeneralizedTime, text); }

// Context-specific tag bytes for [n]; numbers from 31 on use the
// multi-byte tag form.
inline std::string ContextTagBytes(unsigned number, bool constructed) {
  const unsigned cls = constructed ? 0xA0u : 0x80u;
  if (number < 31) return std::string(1, static_cast<char>(cls | number));
  return std::string(1, static_cast<char>(cls | 0x1Fu)) + Base128(number);
}
// [n] constructed (explicit tagging, or an implicitly tagged SEQUENCE).
inline std::string ContextTag(unsigned number, const std::string& content) {
  return ContextTagBytes(number, true) + Length(content.size()) + content;
}
// [n] primitive (implicit tagging of a primitive type).
inline std::string ContextPrimitive(unsigned number, const std::string& content) {
  return ContextTagBytes(number, false) + Length(content.size()) + content;
}

}  // namespace der
