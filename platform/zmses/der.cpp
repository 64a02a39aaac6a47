// BER to DER, on the bounded reader's rules: every length read is checked
// against what is left before anything is taken.
#include "zmses/der.h"

#include <cstdint>

namespace zmses {
namespace {

constexpr int kMaxDepth = 64;
constexpr unsigned char kEndOfContents = 0x00;

// Universal types whose BER may be constructed from primitive pieces:
// OCTET STRING and the character strings.
bool IsStringType(unsigned char identifier) {
  if ((identifier & kDerClassMask) != 0 || (identifier & kDerTagMask) == kDerTagMask) return false;
  switch (identifier & kDerTagMask) {
    case 4:   // OCTET STRING
    case 12:  // UTF8String
    case 18:  // NumericString
    case 19:  // PrintableString
    case 20:  // T61String
    case 22:  // IA5String
    case 26:  // VisibleString
    case 27:  // GeneralString
    case 30:  // BMPString
      return true;
    default:
      return false;
  }
}

void AppendLength(std::string& out, std::size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<char>(length));
    return;
  }
  unsigned char octets[sizeof(std::size_t)];
  int count = 0;
  for (std::size_t rest = length; rest != 0; rest >>= 8) octets[count++] = static_cast<unsigned char>(rest & 0xFF);
  out.push_back(static_cast<char>(0x80 | count));
  while (count > 0) out.push_back(static_cast<char>(octets[--count]));
}

class Converter {
 public:
  // One element from `in`, appended to `out` as DER. `identifier` receives
  // its first identifier octet; `content` (when not null) its DER content.
  bool Element(DerReader& in, int depth, std::string& out, unsigned char* identifier = nullptr,
               std::string* content = nullptr) {
    if (depth > kMaxDepth) return false;
    const unsigned char* start = in.Data();
    unsigned char first = 0;
    if (!in.ReadByte(&first)) return false;
    if ((first & kDerTagMask) == kDerTagMask) {
      unsigned char octet = 0;
      do {
        if (!in.ReadByte(&octet)) return false;
      } while (octet & 0x80);
    }
    const std::string tag(reinterpret_cast<const char*>(start), static_cast<std::size_t>(in.Data() - start));
    unsigned char lengthOctet = 0;
    if (!in.ReadByte(&lengthOctet)) return false;
    const bool constructed = (first & kDerConstructed) != 0;
    std::string body;
    if (lengthOctet == 0x80) {
      // Indefinite: the elements up to the end-of-contents octets.
      if (!constructed) return false;
      for (;;) {
        unsigned char next = 0;
        if (!in.Peek(&next)) return false;
        if (next == kEndOfContents) {
          DerReader end;
          if (!in.Take(2, &end) || end.Data()[1] != 0) return false;
          break;
        }
        if (!Child(in, first, depth, body)) return false;
      }
    } else {
      std::size_t length = lengthOctet;
      if (lengthOctet > 0x80) {
        const unsigned count = lengthOctet & 0x7F;
        if (count > 4) return false;
        length = 0;
        for (unsigned i = 0; i < count; ++i) {
          unsigned char octet = 0;
          if (!in.ReadByte(&octet)) return false;
          length = (length << 8) | octet;
        }
      }
      DerReader inner;
      if (!in.Take(length, &inner)) return false;
      if (constructed) {
        while (!inner.Empty()) {
          if (!Child(inner, first, depth, body)) return false;
        }
      } else {
        body.assign(reinterpret_cast<const char*>(inner.Data()), inner.Remaining());
      }
    }
    // A constructed string is its pieces' contents run together.
    unsigned char written = first;
    if (constructed && IsStringType(first)) written = static_cast<unsigned char>(first & ~kDerConstructed);
    if (identifier) *identifier = written;
    if (written == first) {
      out += tag;
    } else {
      out.push_back(static_cast<char>(written));
    }
    AppendLength(out, body.size());
    out += body;
    if (content) *content = std::move(body);
    return true;
  }

 private:
  // A child of `parent`: as DER inside a constructed element; the content
  // alone inside a constructed string, whose pieces must be primitive
  // strings of its type.
  bool Child(DerReader& in, unsigned char parent, int depth, std::string& body) {
    if (!IsStringType(parent)) return Element(in, depth + 1, body);
    std::string piece;
    std::string pieceContent;
    unsigned char pieceIdentifier = 0;
    if (!Element(in, depth + 1, piece, &pieceIdentifier, &pieceContent)) return false;
    if (pieceIdentifier != static_cast<unsigned char>(parent & ~kDerConstructed)) return false;
    body += pieceContent;
    return true;
  }
};

}  // namespace

bool BerToDer(std::string_view ber, std::string* der, std::size_t* used) {
  DerReader in(ber);
  std::string out;
  if (!Converter().Element(in, 0, out)) return false;
  if (used) *used = ber.size() - in.Remaining();
  *der = std::move(out);
  return true;
}

}  // namespace zmses
