#include "sealdata/der_elements.h"

#include <climits>
#include <cstring>

#include "zmses/der.h"

namespace oesplugin {
namespace der {
namespace {

constexpr unsigned char kClassMask = 0xC0;
constexpr unsigned char kConstructed = 0x20;
constexpr unsigned char kTagMask = 0x1F;

// INTEGER and ENUMERATED: one content octet at least, and no leading octet
// that only repeats the sign. A leading 0xFF is left to OpenSSL, whose rule
// for it looks at every octet.
bool PlainInteger(const unsigned char* content, long length) {
  if (length == 1) return true;
  if (length < 1 || content[0] == 0xFF) return false;
  return content[0] != 0x00 || (content[1] & 0x80) != 0;
}

// OBJECT IDENTIFIER: one octet at least, the last without the continuation
// bit, and no subidentifier that starts with 0x80.
bool PlainObject(const unsigned char* content, long length) {
  if (length < 1 || (content[length - 1] & 0x80) != 0) return false;
  for (long i = 0; i < length; ++i) {
    if (content[i] == 0x80 && (i == 0 || (content[i - 1] & 0x80) == 0)) return false;
  }
  return true;
}

// Whether a primitive universal element of this tag and content is one
// OpenSSL takes, checked the way it checks it; false also for every type not
// listed, which then goes to OpenSSL.
bool PlainPrimitive(unsigned tag, const unsigned char* content, long length) {
  switch (tag) {
    case V_ASN1_BOOLEAN:
      return length == 1;
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED:
      return PlainInteger(content, length);
    case V_ASN1_BIT_STRING:
      return length >= 1 && content[0] <= 7;  // the count of unused bits
    case V_ASN1_NULL:
      return length == 0;
    case V_ASN1_OBJECT:
      return PlainObject(content, length);
    case V_ASN1_OCTET_STRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
      return true;
    // Times shorter than their shortest text are refused by newer OpenSSL
    // versions only.
    case V_ASN1_UTCTIME:
      return length >= 13;
    case V_ASN1_GENERALIZEDTIME:
      return length >= 15;
    default:
      return false;
  }
}

// One element in the plain form: a single identifier octet and a definite
// length that fits. A long-form length of zero content is left to OpenSSL,
// which wants an octet after the length octets.
bool PlainElement(zmses::DerReader& reader, zmses::DerElement& element) {
  if (!reader.ReadElement(&element)) return false;
  if ((element.identifier & kTagMask) == kTagMask) return false;
  const bool longForm = element.headerLength > 2;
  // OpenSSL's contents hold at most INT_MAX octets.
  return !(longForm && element.content.Empty()) && element.content.Remaining() <= static_cast<std::size_t>(INT_MAX);
}

}  // namespace

void Elements::Keep(const Element& element) {
  if (m_count < kKept) m_kept[m_count] = element;
  ++m_count;
}

Elements::Plain Elements::ReadPlain(const unsigned char* data, long length) {
  zmses::DerReader all(data, static_cast<std::size_t>(length));
  zmses::DerElement outer;
  if (!PlainElement(all, outer) || outer.identifier != (V_ASN1_SEQUENCE | kConstructed)) return Plain::kUnsure;
  zmses::DerReader content = outer.content;
  while (!content.Empty()) {
    zmses::DerElement item;
    if (!PlainElement(content, item)) return Plain::kUnsure;
    const unsigned char identifier = item.identifier;
    const unsigned char* body = item.content.Data();
    const long contentLength = static_cast<long>(item.content.Remaining());
    const unsigned tag = identifier & kTagMask;
    const bool constructed = (identifier & kConstructed) != 0;
    Element element;
    if ((identifier & kClassMask) != 0) {
      element.type = V_ASN1_OTHER;  // any class but universal; kept whole
    } else if (tag == V_ASN1_SEQUENCE || tag == V_ASN1_SET) {
      if (!constructed) return Plain::kUnsure;
      element.type = static_cast<int>(tag);
    } else if (constructed || !PlainPrimitive(tag, body, contentLength)) {
      return Plain::kUnsure;
    } else {
      element.type = static_cast<int>(tag);
    }
    if (element.type == V_ASN1_OTHER || element.type == V_ASN1_SEQUENCE || element.type == V_ASN1_SET) {
      element.der = item.whole.Data();
      element.derLength = static_cast<long>(item.whole.Remaining());
    }
    Keep(element);
  }
  return Plain::kRead;
}

bool Elements::Read(const unsigned char* data, long length) {
  m_count = 0;
  m_decoded.reset();
  if (data == nullptr || length <= 0) return false;
  if (ReadPlain(data, length) == Plain::kRead) return true;
  return ReadWithOpenSSL(data, length);
}

bool Elements::ReadWithOpenSSL(const unsigned char* data, long length) {
  m_count = 0;
  m_decoded.reset();
  if (data == nullptr || length <= 0) return false;
  const unsigned char* p = data;
  m_decoded.reset(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, length));
  if (!m_decoded) return false;
  const int count = sk_ASN1_TYPE_num(m_decoded.get());
  for (int i = 0; i < count; ++i) {
    const ASN1_TYPE* decoded = sk_ASN1_TYPE_value(m_decoded.get(), i);
    Element element;
    element.type = ASN1_TYPE_get(decoded);
    // For these OpenSSL keeps the element's whole encoding.
    if (element.type == V_ASN1_OTHER || element.type == V_ASN1_SEQUENCE || element.type == V_ASN1_SET) {
      const ASN1_STRING* encoding = decoded->value.asn1_string;
      if (encoding != nullptr) {
        element.der = ASN1_STRING_get0_data(encoding);
        element.derLength = ASN1_STRING_length(encoding);
      }
    }
    Keep(element);
  }
  return true;
}

bool Elements::SameAs(const Elements& other) const {
  if (m_count != other.m_count) return false;
  for (int i = 0; i < m_count && i < kKept; ++i) {
    const Element& a = m_kept[i];
    const Element& b = other.m_kept[i];
    if (a.type != b.type || a.derLength != b.derLength) return false;
    if (a.derLength > 0 && std::memcmp(a.der, b.der, static_cast<std::size_t>(a.derLength)) != 0) return false;
  }
  return true;
}

}  // namespace der
}  // namespace oesplugin
