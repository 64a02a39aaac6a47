#include "zmses/signed_value.h"

#include <vector>

#include "zmses/der.h"

namespace zmses {
namespace {

// 1.2.840.113549.1.7.2 and 1.2.156.10197.6.1.4.2.2, as content octets.
const std::string_view kSignedDataOid("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 9);
const std::string_view kGmSignedDataOid("\x2A\x81\x1C\xCF\x55\x06\x01\x04\x02\x02", 10);

// The elements of a constructed content, in order; false when one does not
// decode or they do not fill the content exactly.
bool SplitElements(DerReader content, std::vector<DerElement>& elements) {
  while (!content.Empty()) {
    DerElement element;
    if (!content.ReadElement(&element)) return false;
    elements.push_back(element);
  }
  return true;
}

// The one outer element spanning all of `bytes`.
bool Outer(std::string_view bytes, DerElement& outer) {
  DerReader all(bytes);
  return all.ReadElement(&outer) && all.Empty();
}

// TBS_Sign's second element, the embedded seal, when it is a SEQUENCE.
bool EmbeddedSeal(const DerElement& tbs, std::string& seal) {
  std::vector<DerElement> fields;
  if (tbs.identifier != kDerSequence || !SplitElements(tbs.content, fields) || fields.size() < 2) return false;
  if (fields[0].identifier != kDerInteger || fields[1].identifier != kDerSequence) return false;
  seal.assign(fields[1].whole.View());
  return true;
}

bool IsSignedDataOid(std::string_view content) { return content == kSignedDataOid || content == kGmSignedDataOid; }

// The content of the outer SEQUENCE as far as the bytes go: all of it,
// what follows an indefinite length (BER), or what is left of a value cut
// short, so that a damaged SignedData is still told as one.
bool OuterContent(std::string_view bytes, DerReader* inner) {
  DerElement outer;
  if (Outer(bytes, outer)) {
    *inner = outer.content;
    return outer.identifier == kDerSequence;
  }
  DerReader rest(bytes);
  unsigned char identifier = 0;
  unsigned char length = 0;
  if (!rest.ReadByte(&identifier) || identifier != kDerSequence || !rest.ReadByte(&length)) return false;
  if (length > 0x80 && !rest.Take(length & 0x7F)) return false;
  *inner = rest;
  return true;
}

// ContentInfo or bare SignedData (also BER, also cut short): only the first
// inner elements are looked at.
bool LooksLikeSignedData(std::string_view bytes) {
  DerReader inner;
  if (!OuterContent(bytes, &inner)) return false;
  DerElement first;
  if (!inner.ReadElement(&first)) return false;
  if (first.identifier == kDerOid) return IsSignedDataOid(first.content.View());
  // SignedData: version INTEGER, digestAlgorithms SET, ...
  return first.identifier == kDerInteger && inner.Read(kDerSet, nullptr);
}

bool LooksLikeSm2Signature(std::string_view bytes, const DerElement* outer) {
  if (bytes.size() == 64) return true;  // r ‖ s
  if (!outer || outer->identifier != kDerSequence || bytes.size() > 72) return false;
  std::vector<DerElement> numbers;
  return SplitElements(outer->content, numbers) && numbers.size() == 2 && numbers[0].identifier == kDerInteger &&
         numbers[1].identifier == kDerInteger;
}

}  // namespace

const char* ValueKindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kSesV1:
      return "SES v1";
    case ValueKind::kSesV4:
      return "SES v4";
    case ValueKind::kSignedData:
      return "SignedData";
    case ValueKind::kRawSm2:
      return "SM2";
    case ValueKind::kUnknown:
      return "unknown";
  }
  return "unknown";
}

ValueShape ClassifySignedValue(std::string_view bytes) {
  ValueShape shape;
  DerElement outer;
  const bool decoded = Outer(bytes, outer);
  std::vector<DerElement> fields;
  if (decoded && outer.identifier == kDerSequence && SplitElements(outer.content, fields)) {
    // v1: toSign, signature BIT STRING.
    if (fields.size() == 2 && fields[1].identifier == kDerBitString && EmbeddedSeal(fields[0], shape.embeddedSeal)) {
      shape.kind = ValueKind::kSesV1;
      return shape;
    }
    // v4: toSign, cert, signatureAlgID, signature, and an optional time-stamp
    // ([0], or untagged as some readers model it).
    const bool v4Shape =
        (fields.size() == 4 || fields.size() == 5) && fields[1].identifier == kDerOctetString &&
        fields[2].identifier == kDerOid && fields[3].identifier == kDerBitString &&
        (fields.size() == 4 || fields[4].identifier == kDerContextZero || fields[4].identifier == kDerBitString);
    if (v4Shape && EmbeddedSeal(fields[0], shape.embeddedSeal)) {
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

}  // namespace zmses
