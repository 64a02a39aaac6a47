/*
 * Builds an indented XML document in one string and checks that its values can be carried by XML.
 * Open, Leaf and Empty share StartTag, which leaves the tag unfinished for each to end in its own
 * way. A stack of open element names gives the indentation and the end tags, and Finish closes
 * whatever is still open. Values pass through Escape, which relies on DecodeUtf8 to reject
 * malformed bytes.
 */
#include "ofd/xml_writer.h"

#include "ofd/errors.h"
#include "ofd/ofd_xml.h"

namespace oeshost {
namespace {

// Length of the UTF-8 sequence at `i` when it encodes a character XML allows;
// 0 otherwise.
std::size_t AllowedCharacter(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // Among ASCII control characters only tab, line feed and carriage return pass; DEL is refused as
  // well.
  if (c < 0x80) return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') && c != 0x7F ? 1 : 0;
  char32_t code = 0;
  // A malformed sequence gives length 0, which the next line hands on as the refusal.
  const std::size_t length = DecodeUtf8(s, i, &code);
  return code == 0xFFFE || code == 0xFFFF ? 0 : length;
}

std::string Escape(std::string_view text, bool attribute, const std::string& what) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = AllowedCharacter(text, i);
    if (length == 0) {
      throw InputError(ErrorKind::kBadValue,
                       what + ": byte " + std::to_string(i) + " is not a character XML can carry");
    }
    const char c = text[i];
    // Switching on the first byte is enough: the bytes of a multi-byte character are all 0x80 or
    // above, so they match no case and are copied whole.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      // A parser turns a literal tab or line feed in an attribute into a space; a character
      // reference survives.
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\r': out += "&#13;"; break;  // a parser would fold a bare CR
      default: out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace

// Returns the sequence's length, or 0 when it is malformed, cut short or past the end; `code` is
// written only on success. For example E4 B8 AD gives 0x4, then 0x138, then 0x4E2D, with length 3.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* code) {
  if (i >= s.size()) return 0;
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t length = 0;
  char32_t value = 0;
  if (c < 0x80) {
    length = 1;
    value = c;
  } else if ((c & 0xE0) == 0xC0) {
    length = 2;
    value = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3;
    value = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4;
    value = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // Indexed by length, the least value that needs that many bytes: C0 80 decodes to 0, below 0x80,
  // and is refused.
  static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length]) return 0;  // overlong
  // Surrogates are not characters in UTF-8, and F4 90 80 80 would give 0x110000, past the end of
  // Unicode.
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  *code = value;
  return length;
}

std::string EscapeXmlText(std::string_view text, const std::string& what) { return Escape(text, false, what); }
std::string EscapeXmlAttribute(std::string_view value, const std::string& what) {
  return Escape(value, true, what);
}

void XmlWriter::Declaration() { m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

void XmlWriter::Indent() {
  // The root element starts where the output stands, since Declaration already ended its line.
  if (m_open.empty()) return;
  m_out += '\n';
  m_out.append(m_open.size() * 2, ' ');
}

void XmlWriter::StartTag(std::string_view local, std::initializer_list<XmlAttribute> attributes,
                         bool declareNamespace) {
  Indent();
  m_out += '<';
  m_out += m_prefix;
  m_out.append(local);
  if (declareNamespace) {
    std::string prefix = m_prefix;
    // The stored prefix carries its colon, which the declaration must not: "p:" gives xmlns:p, and
    // an empty prefix declares the default namespace.
    if (!prefix.empty() && prefix.back() == ':') prefix.pop_back();
    m_out += prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"";
    m_out += kOfdNamespace;
    m_out += '"';
  }
  for (const XmlAttribute& attribute : attributes) {
    m_out += ' ';
    m_out += attribute.name;
    m_out += "=\"";
    m_out += EscapeXmlAttribute(attribute.value, std::string(local) + "/@" + attribute.name);
    m_out += '"';
  }
}

void XmlWriter::Open(std::string_view local, std::initializer_list<XmlAttribute> attributes,
                     bool declareNamespace) {
  StartTag(local, attributes, declareNamespace);
  m_out += '>';
  m_open.emplace_back(local);
  // The flag speaks of the innermost open element, which has no children yet.
  m_childWritten = false;
}

// Needs an open element. After Open a, Leaf b with text x, Close, the output is a, then b indented
// by two spaces on its own line, then the end tag of a on a third; without children the end tag
// follows the start tag directly.
void XmlWriter::Close() {
  const std::string local = m_open.back();
  m_open.pop_back();
  if (m_childWritten) {
    m_out += '\n';
    m_out.append(m_open.size() * 2, ' ');
  }
  m_out += "</" + m_prefix + local + ">";
  // The element just closed is itself a child of the one now innermost.
  m_childWritten = true;
}

void XmlWriter::Leaf(std::string_view local, std::string_view text, std::initializer_list<XmlAttribute> attributes) {
  StartTag(local, attributes, false);
  m_out += '>';
  // Text stays on the tag's line, as added whitespace would become part of the content.
  m_out += EscapeXmlText(text, std::string(local));
  m_out += "</" + m_prefix + std::string(local) + ">";
  m_childWritten = true;
}

void XmlWriter::Empty(std::string_view local, std::initializer_list<XmlAttribute> attributes) {
  StartTag(local, attributes, false);
  m_out += "/>";
  m_childWritten = true;
}

std::string XmlWriter::Finish() {
  while (!m_open.empty()) Close();
  m_out += '\n';
  // The buffer is moved out, so Finish is the last call on a writer.
  return std::move(m_out);
}

}  // namespace oeshost
