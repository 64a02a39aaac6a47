// A small XML writer for the files we write ourselves (Signature.xml, a new
// Signatures.xml and the elements added to existing files). The bytes it
// produces are the bytes stored, and for Signature.xml the bytes signed.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace oeshost {

struct XmlAttribute {
  std::string name;
  std::string value;
};

// The length of the well-formed UTF-8 sequence at `i` that encodes a
// Unicode scalar value (no overlong form, no surrogate), with the value in
// `code`; 0 otherwise.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* code);

// Text and attribute values escaped for XML. Bytes that XML cannot carry
// (invalid UTF-8, control characters other than tab, line feed and carriage
// return, U+FFFE and U+FFFF) are refused with an InputError (kBadValue)
// naming `what`.
std::string EscapeXmlText(std::string_view text, const std::string& what = "text");
// Also escapes quotes, and tab, line feed and carriage return as character
// references, so that a parser reads the value back unchanged.
std::string EscapeXmlAttribute(std::string_view value, const std::string& what = "attribute");

class XmlWriter {
 public:
  // Element names are written as `prefix` + local name ("ofd:" by default;
  // "" for none).
  explicit XmlWriter(std::string prefix = "ofd:") : m_prefix(std::move(prefix)) {}

  // <?xml version="1.0" encoding="UTF-8"?> and a line feed.
  void Declaration();
  // A start tag. `declareNamespace` adds the OFD namespace for the prefix
  // (for a root element).
  void Open(std::string_view local, std::initializer_list<XmlAttribute> attributes = {},
            bool declareNamespace = false);
  void Close();
  // <p:local ...>text</p:local> on one line.
  void Leaf(std::string_view local, std::string_view text, std::initializer_list<XmlAttribute> attributes = {});
  // <p:local .../>
  void Empty(std::string_view local, std::initializer_list<XmlAttribute> attributes = {});

  // The document, with every element still open closed.
  std::string Finish();
  // What was written so far, for fragments inserted into other files.
  const std::string& Bytes() const { return m_out; }

 private:
  void StartTag(std::string_view local, std::initializer_list<XmlAttribute> attributes, bool declareNamespace);
  void Indent();

  std::string m_prefix;
  std::string m_out;
  std::vector<std::string> m_open;
  bool m_childWritten = false;
};

}  // namespace oeshost
