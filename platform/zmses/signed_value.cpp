#include "ofd/signed_value.h"

#include <vector>

#include "sealdata/der_cursor.h"

namespace oeshost {
namespace {

using oesplugin::der::Cursor;
using oesplugin::der::ReadHeader;

constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kBitString = 0x03;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kContextZero = 0xA0;

// 1.2.840.113549.1.7.2 and 1.2.156.10197.6.1.4.2.2, as content octets.
const std::string_view kSignedDataOid("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 9);
const std::string_view kGmSignedDataOid("\x2A\x81\x1C\xCF\x55\x06\x01\x04\x02\x02", 10);

struct Element {
  unsigned char tag = 0;
  std::string_view whole;    // identifier, length and content
  std::string_view content;
};

const unsigned char* Bytes(std::string_view view) { return reinterpret_cast<const unsigned char*>(view.data()); }

// The elements of a constructed content, in order; false when one does not
// decode or they do not fill the content exactly.
bool SplitElements(std::string_view content, std::vector<Element>& elements) {
  Cursor cursor(Bytes(content), static_cast<long>(content.size()));
  while (cursor.Remaining() > 0) {
    const long before = cursor.Remaining();
    const char* start = content.data() + (content.size() - static_cast<std::size_t>(before));
    unsigned char tag = 0;
    long length = 0;
    if (!ReadHeader(cursor, tag, length)) return false;
    const char* body = content.data() + (content.size() - static_cast<std::size_t>(cursor.Remaining()));
    if (!cursor.Take(length)) return false;
    Element element;
    element.tag = tag;
    element.content = std::string_view(body, static_cast<std::size_t>(length));
    element.whole = std::string_view(start, static_cast<std::size_t>(body - start) + static_cast<std::size_t>(length));
    elements.push_back(element);
  }
  return true;
}

// The one outer element spanning all of `bytes`.
bool Outer(std::string_view bytes, Element& outer) {
  std::vector<Element> elements;
  if (!SplitElements(bytes, elements) || elements.size() != 1) return false;
  outer = elements[0];
  return true;
}

// TBS_Sign's second element, the embedded seal, when it is a SEQUENCE.
bool EmbeddedSeal(const Element& tbs, std::string& seal) {
  std::vector<Element> fields;
  if (tbs.tag != kSequence || !SplitElements(tbs.content, fields) || fields.size() < 2) return false;
  if (fields[0].tag != kInteger || fields[1].tag != kSequence) return false;
  seal.assign(fields[1].whole);
  return true;
}

bool IsSignedDataOid(std::string_view content) { return content == kSignedDataOid || content == kGmSignedDataOid; }

// ContentInfo or bare SignedData, also in BER's indefinite form, whose outer
// length the DER reader does not take: only the first inner elements are
// looked at then.
bool LooksLikeSignedData(std::string_view bytes) {
  std::string_view inner;
  if (bytes.size() >= 2 && Bytes(bytes)[0] == kSequence && Bytes(bytes)[1] == 0x80) {
    inner = bytes.substr(2);
  } else {
    Element outer;
    if (!Outer(bytes, outer) || outer.tag != kSequence) return false;
    inner = outer.content;
  }
  Cursor cursor(Bytes(inner), static_cast<long>(inner.size()));
  unsigned char tag = 0;
  long length = 0;
  if (!ReadHeader(cursor, tag, length)) return false;
  const unsigned char* first = cursor.Take(length);
  if (!first) return false;
  if (tag == kOid) {
    return IsSignedDataOid(std::string_view(reinterpret_cast<const char*>(first), static_cast<std::size_t>(length)));
  }
  // SignedData: version INTEGER, digestAlgorithms SET, ...
  if (tag != kInteger) return false;
  unsigned char next = 0;
  return ReadHeader(cursor, next, length) && next == kSet;
}

bool LooksLikeSm2Signature(std::string_view bytes, const Element* outer) {
  if (bytes.size() == 64) return true;  // r ‖ s
  if (!outer || outer->tag != kSequence || bytes.size() > 72) return false;
  std::vector<Element> numbers;
  return SplitElements(outer->content, numbers) && numbers.size() == 2 && numbers[0].tag == kInteger &&
         numbers[1].tag == kInteger;
}

}  // namespace

const char* ValueKindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kSesV1: return "SES v1";
    case ValueKind::kSesV4: return "SES v4";
    case ValueKind::kSignedData: return "SignedData";
    case ValueKind::kRawSm2: return "SM2";
    case ValueKind::kUnknown: return "unknown";
  }
  return "unknown";
}

ValueShape ClassifySignedValue(std::string_view bytes) {
  ValueShape shape;
  Element outer;
  const bool decoded = Outer(bytes, outer);
  std::vector<Element> fields;
  if (decoded && outer.tag == kSequence && SplitElements(outer.content, fields)) {
    // v1: toSign, signature BIT STRING.
    if (fields.size() == 2 && fields[1].tag == kBitString && EmbeddedSeal(fields[0], shape.embeddedSeal)) {
      shape.kind = ValueKind::kSesV1;
      return shape;
    }
    // v4: toSign, cert, signatureAlgID, signature, and an optional time-stamp
    // ([0], or untagged as some readers model it).
    if ((fields.size() == 4 || fields.size() == 5) && fields[1].tag == kOctetString && fields[2].tag == kOid &&
        fields[3].tag == kBitString && (fields.size() == 4 || fields[4].tag == kContextZero || fields[4].tag == kBitString) &&
        EmbeddedSeal(fields[0], shape.embeddedSeal)) {
      shape.kind = ValueKind::kSesV4;
      return shape;
    }
    shape.embeddedSeal.clear();
  }
  if (LooksLikeSignedData(bytes)) {
    shape.kind = ValueKind::kSignedData;
  } else if (LooksLikeSm2Signature(bytes, decoded ? &outer : nullptr)) {
    shape.kind = ValueKind::kRawSm2;
  }
  return shape;
}

}  // namespace oeshost
