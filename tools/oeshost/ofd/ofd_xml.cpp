/*
 * Turns the XML parts of an OFD package into plain structs, and makes two edits to stored XML as
 * splices into its bytes. XmlFile parses the bytes on construction and puts its place before the
 * messages it builds; the readers then walk the tree by local name through Child and Children.
 * ReadOfdRoot yields the docRoot that ReadDocument takes, and PageArea works from the result of
 * ReadDocument. The two Add functions use the parse tree only to find offsets, splice text from
 * XmlWriter into a copy of the bytes, and parse that copy again to check it before returning it.
 */
#include "ofd/ofd_xml.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ofd/xml_writer.h"

namespace oeshost {
namespace {

// The result is a view into the caller's characters and must not outlive them. Text of white space
// alone returns early, because substr would throw if it were given npos as its start.
std::string_view Trim(std::string_view text) {
  const char* space = " \t\r\n";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

// The prefix of the element's name including its colon ("ofd:"), or "".
std::string PrefixOf(pugi::xml_node node) {
  // The colon stays in the result so that it can go straight before a local name: "ofd:DocBody"
  // has its colon at 3 and gives the first 4 characters.
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

// Where an element's start tag ends in `bytes` (the position after its '>'),
// scanning from its '<' at `start` and skipping quoted attribute values.
// `selfClosing` tells whether it ended in "/>". npos when it does not end.
std::size_t StartTagEnd(const std::string& bytes, std::size_t start, bool& selfClosing) {
  // Holds the quote character that opened the current value, or 0 outside values, so that the
  // other kind of quote and a '>' inside a value are passed over. In <a b="x>y"> the '>' at 7 is
  // skipped and the one at 10 ends the tag, giving 11.
  char quote = 0;
  for (std::size_t i = start; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      selfClosing = i > start && bytes[i - 1] == '/';
      return i + 1;
    }
  }
  return std::string::npos;
}

// The byte offset of an element's '<' in the bytes it was parsed from, checked
// against the bytes.
std::size_t ElementOffset(const XmlFile& file, const std::string& bytes, pugi::xml_node node) {
  // pugixml reports where the element's name begins, not its '<', and -1 when it has no offset to
  // give.
  const std::ptrdiff_t nameAt = node.offset_debug();
  const std::string name = node.name();
  // The order of the tests matters: the first rules out -1 and 0, so that stepping back one byte
  // stays in range, and the second keeps the comparison within the buffer. Only then are the '<'
  // and the name compared with what is stored there.
  if (nameAt < 1 || static_cast<std::size_t>(nameAt) + name.size() > bytes.size() ||
      bytes[static_cast<std::size_t>(nameAt) - 1] != '<' ||
      bytes.compare(static_cast<std::size_t>(nameAt), name.size(), name) != 0) {
    throw file.Error(ErrorKind::kBadXml, "cannot locate <" + name + "> in the stored bytes");
  }
  return static_cast<std::size_t>(nameAt) - 1;
}

// The position of the end tag "</name" of an element whose content runs
// from `contentStart`, searching backwards from `before` (npos: the end).
std::size_t EndTagBefore(const std::string& bytes, const std::string& name, std::size_t contentStart,
                         std::size_t before) {
  // rfind takes the last match that starts at or before `before`. A match ahead of contentStart
  // lies outside this element's content, so it counts as none.
  const std::size_t at = bytes.rfind("</" + name, before);
  return at == std::string::npos || at < contentStart ? std::string::npos : at;
}

}  // namespace

// Works on a copy because strtod needs a terminated string. Commas become spaces, which strtod
// skips before a number, so "1,2,3,4" and "1 2 3 4" read alike.
std::optional<std::vector<double>> ParseNumbers(std::string_view text, std::size_t count) {
  std::string copy(text);
  for (char& c : copy) {
    if (c == ',') c = ' ';
  }
  std::vector<double> values(count);
  const char* p = copy.c_str();
  for (double& value : values) {
    char* end = nullptr;
    value = std::strtod(p, &end);
    // strtod leaves end at p when it finds no number, which catches text with too few of them. The
    // finite test refuses "inf", "nan" and values too large for a double.
    if (end == p || !std::isfinite(value)) return std::nullopt;
    p = end;
  }
  // Only white space may follow the last number: with a count of 4, "1 2 3 4 5" leaves " 5" and is
  // refused.
  if (!Trim(p).empty()) return std::nullopt;
  return values;
}

std::optional<Box> ParseBox(std::string_view text) {
  const std::optional<std::vector<double>> values = ParseNumbers(text, 4);
  // Zero width or height passes, and x and y may be negative.
  if (!values || (*values)[2] < 0 || (*values)[3] < 0) return std::nullopt;
  return Box{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
}

// Prints three decimals and strips from the right; the point stops the stripping, so that zeros of
// the whole part survive: 100 becomes "100.000", then "100.", then "100".
std::string FormatNumber(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  std::string text = buffer;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  // A small negative value rounds to a signed zero: -0.0001 prints as "-0.000" and is stripped to
  // "-0".
  if (text == "-0") text = "0";
  return text;
}

std::string FormatBox(const Box& box) {
  return FormatNumber(box.x) + " " + FormatNumber(box.y) + " " + FormatNumber(box.w) + " " + FormatNumber(box.h);
}

bool BoxContains(const Box& outer, const Box& inner) {
  // Absorbs rounding in the sums below: 0.1 + 0.2 comes out slightly above 0.3 in doubles, yet a
  // box at 0.1 of width 0.2 must fit an outer box from 0 to 0.3.
  constexpr double kSlack = 1e-9;
  return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
         inner.x + inner.w <= outer.x + outer.w + kSlack && inner.y + inner.h <= outer.y + outer.h + kSlack;
}

// --- XmlFile ---------------------------------------------------------------

XmlFile::XmlFile(const Package& package, const std::string& name)
    : m_place(package.DisplayName() + ": " + AbsoluteName(name)) {
  // m_place has to be set before this call, since Parse reports failures through Error, which
  // reads it.
  Parse(package.Bytes(name, "the document"));
}

XmlFile::XmlFile(const std::string& place, const std::string& bytes) : m_place(place) { Parse(bytes); }

void XmlFile::Parse(const std::string& bytes) {
  // load_buffer parses a copy of its own, so the tree does not depend on `bytes` after this.
  // Fixing the encoding to UTF-8 means no conversion takes place, which keeps the parser's offsets
  // equal to offsets in the stored bytes; ElementOffset relies on that.
  const pugi::xml_parse_result result =
      m_document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    throw Error(ErrorKind::kBadXml, std::string("not well-formed XML at byte ") + std::to_string(result.offset) +
                                        ": " + result.description());
  }
  // Once construction succeeds there is a root element, so callers such as PageArea use Root()
  // without testing it.
  if (!Root()) throw Error(ErrorKind::kBadXml, "no root element");
}

pugi::xml_node XmlFile::RequireRoot(const char* expected) const {
  const pugi::xml_node root = Root();
  // Compares the local name only, so <ofd:OFD> passes for "OFD"; the namespace the prefix stands
  // for is not looked at.
  if (LocalName(root) != expected) {
    throw Error(ErrorKind::kBadXml,
                std::string("root element is <") + root.name() + ">, not <" + expected + ">");
  }
  return root;
}

std::string XmlFile::Text(pugi::xml_node node) const {
  // pugixml gives the first text or CDATA child, and an empty string when there is none or the
  // node itself is null. The checks after the edits rely on the latter when they pass on the
  // result of Child untested.
  const std::string_view text = node.text().get();
  // The limit applies before trimming, so surrounding white space counts towards it.
  if (text.size() > kMaxValueLength) {
    throw Error(ErrorKind::kValueTooLong, std::string("text of <") + node.name() + "> is " +
                                              std::to_string(text.size()) + " bytes (limit " +
                                              std::to_string(kMaxValueLength) + ")");
  }
  return std::string(Trim(text));
}

// Unlike elements, attributes are looked up by their full name, prefix included. The value is not
// trimmed, and an attribute that is present but empty gives "" and not nullopt.
std::optional<std::string> XmlFile::Attribute(pugi::xml_node node, const char* name) const {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) return std::nullopt;
  const std::string_view value = attribute.value();
  if (value.size() > kMaxValueLength) {
    throw Error(ErrorKind::kValueTooLong, std::string("attribute ") + name + " of <" + node.name() + "> is " +
                                              std::to_string(value.size()) + " bytes (limit " +
                                              std::to_string(kMaxValueLength) + ")");
  }
  return std::string(value);
}

pugi::xml_node XmlFile::RequireChild(pugi::xml_node node, const char* local) const {
  const pugi::xml_node child = Child(node, local);
  if (!child) throw Error(ErrorKind::kBadXml, std::string("<") + node.name() + "> has no " + local + " element");
  return child;
}

// Builds the exception without throwing it; the caller has to throw.
InputError XmlFile::Error(ErrorKind kind, const std::string& what) const {
  return InputError(kind, m_place + ": " + what);
}

// The view points into the name held by the document, so it must not outlive the XmlFile the node
// came from.
std::string_view LocalName(pugi::xml_node node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A null node has no first child, so the loop does not run and a null node comes back. That is
// what lets calls be nested, as for CommonData, PageArea and PhysicalBox, with one test at the
// end.
pugi::xml_node Child(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    // Text, comments and processing instructions are siblings too, hence the test of the node
    // type.
    if (child.type() == pugi::node_element && LocalName(child) == local) return child;
  }
  return pugi::xml_node();
}

// Direct children only, in document order. The nodes are handles into the parsed document and are
// valid only while its XmlFile lives.
std::vector<pugi::xml_node> Children(pugi::xml_node node, std::string_view local) {
  std::vector<pugi::xml_node> children;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && LocalName(child) == local) children.push_back(child);
  }
  return children;
}

// --- OFD.xml ---------------------------------------------------------------

std::vector<DocBodyInfo> ReadOfdRoot(const Package& package) {
  const XmlFile file(package, kOfdEntry);
  const pugi::xml_node root = file.RequireRoot("OFD");
  std::vector<DocBodyInfo> bodies;
  for (pugi::xml_node body : Children(root, "DocBody")) {
    DocBodyInfo info;
    const std::string docRoot = file.Text(file.RequireChild(body, "DocRoot"));
    // With an empty base the path counts from the package root whether or not it starts with a
    // slash: "/Doc_0/Document.xml" and "Doc_0/Document.xml" both give "Doc_0/Document.xml".
    // Whether such an entry exists is not checked here.
    const std::optional<std::string> resolved = JoinLocation("", docRoot);
    if (!resolved) throw file.Error(ErrorKind::kUnsafePath, "DocRoot \"" + docRoot + "\" is not a package path");
    info.docRoot = *resolved;
    // An empty Signatures element still sets the optional, to "", so it stays distinct from a
    // DocBody without one.
    if (const pugi::xml_node signatures = Child(body, "Signatures")) info.signaturesLoc = file.Text(signatures);
    bodies.push_back(std::move(info));
  }
  if (bodies.empty()) throw file.Error(ErrorKind::kBadXml, "<" + std::string(root.name()) + "> has no DocBody");
  return bodies;
}

// --- Document.xml ----------------------------------------------------------

DocumentInfo ReadDocument(const Package& package, const std::string& docRoot) {
  const XmlFile file(package, docRoot);
  const pugi::xml_node root = file.RequireRoot("Document");
  DocumentInfo document;
  document.entry = docRoot;
  // If any of the three levels is missing the chain ends in a null node and physicalBox stays
  // unset. A box that is there but malformed is an error.
  if (const pugi::xml_node box = Child(Child(Child(root, "CommonData"), "PageArea"), "PhysicalBox")) {
    const std::string text = file.Text(box);
    document.physicalBox = ParseBox(text);
    if (!document.physicalBox) throw file.Error(ErrorKind::kBadValue, "PhysicalBox \"" + text + "\" is not a box");
  }
  const std::string baseDir = DirectoryOf(docRoot);
  for (pugi::xml_node page : Children(file.RequireChild(root, "Pages"), "Page")) {
    PageInfo info;
    info.id = file.Attribute(page, "ID").value_or("");
    info.baseLoc = file.Attribute(page, "BaseLoc").value_or("");
    // An absent ID and an empty one are treated alike, since value_or has already made them the
    // same.
    if (info.id.empty()) throw file.Error(ErrorKind::kBadXml, "a Page has no ID");
    // A page whose location does not resolve stays in the list with an empty entry; PageArea then
    // goes straight to the document's default box.
    if (std::optional<ResolvedLocation> found = ResolveLocation(package, baseDir, info.baseLoc)) {
      info.entry = found->name;
    }
    document.pages.push_back(std::move(info));
  }
  return document;
}

Box PageArea(const Package& package, const DocumentInfo& document, const PageInfo& page) {
  // The page entry is read and parsed again on each call. A page without its own box falls through
  // to the document's, but a malformed box throws and does not fall back.
  if (!page.entry.empty()) {
    const XmlFile file(package, page.entry);
    if (const pugi::xml_node box = Child(Child(file.Root(), "Area"), "PhysicalBox")) {
      const std::string text = file.Text(box);
      const std::optional<Box> area = ParseBox(text);
      if (!area) throw file.Error(ErrorKind::kBadValue, "PhysicalBox \"" + text + "\" is not a box");
      return *area;
    }
  }
  if (document.physicalBox) return *document.physicalBox;
  throw package.Error(ErrorKind::kBadXml, AbsoluteName(document.entry),
                      "page " + page.id + " has no page area, and the document no default PhysicalBox");
}

// --- Signatures.xml --------------------------------------------------------

SignatureList ReadSignatureList(const Package& package, const std::string& entry) {
  const XmlFile file(package, entry);
  const pugi::xml_node root = file.RequireRoot("Signatures");
  SignatureList list;
  list.entry = entry;
  if (const pugi::xml_node max = Child(root, "MaxSignId")) list.maxSignId = file.Text(max);
  for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element || LocalName(node) != "Signature") continue;
    // Tested before the entry is stored, so a list of exactly kMaxSignatures passes and the next
    // Signature element stops the reading.
    if (list.signatures.size() == kMaxSignatures) {
      throw file.Error(ErrorKind::kTooManySignatures,
                       "more than " + std::to_string(kMaxSignatures) + " signatures");
    }
    SignatureEntry signature;
    signature.id = file.Attribute(node, "ID").value_or("");
    // The default applies only when the attribute is absent; an empty Type stays empty.
    signature.type = file.Attribute(node, "Type").value_or("Seal");
    signature.baseLoc = file.Attribute(node, "BaseLoc").value_or("");
    signature.relative = file.Attribute(node, "Relative").value_or("");
    list.signatures.push_back(std::move(signature));
  }
  return list;
}

// --- Signature.xml ---------------------------------------------------------

SignatureXml ParseSignatureXml(const XmlFile& file) {
  const pugi::xml_node root = file.RequireRoot("Signature");
  const pugi::xml_node info = file.RequireChild(root, "SignedInfo");
  SignatureXml signature;

  const pugi::xml_node provider = file.RequireChild(info, "Provider");
  // Attributes as the format has them; one producer writes child elements.
  auto field = [&](const char* name) {
    // An attribute wins over a child element of the same name even when it is empty. With neither,
    // the field is an empty string and no error is raised.
    if (std::optional<std::string> value = file.Attribute(provider, name)) return *value;
    if (const pugi::xml_node child = Child(provider, name)) return file.Text(child);
    return std::string();
  };
  signature.provider.name = field("ProviderName");
  signature.provider.company = field("Company");
  signature.provider.version = field("Version");
  signature.provider.protocolVersion = field("ProtocolVer");

  if (const pugi::xml_node method = Child(info, "SignatureMethod")) signature.signatureMethod = file.Text(method);
  if (const pugi::xml_node time = Child(info, "SignatureDateTime")) signature.signatureDateTime = file.Text(time);

  const pugi::xml_node references = file.RequireChild(info, "References");
  // Left unset when absent, with no default filled in, so the caller can tell a missing method
  // from an empty one.
  signature.checkMethod = file.Attribute(references, "CheckMethod");
  for (pugi::xml_node reference : Children(references, "Reference")) {
    Reference item;
    item.fileRef = file.Attribute(reference, "FileRef").value_or("");
    if (const pugi::xml_node value = Child(reference, "CheckValue")) item.checkValue = file.Text(value);
    signature.references.push_back(std::move(item));
  }
  for (pugi::xml_node stamp : Children(info, "StampAnnot")) {
    StampAnnot item;
    item.id = file.Attribute(stamp, "ID").value_or("");
    item.pageRef = file.Attribute(stamp, "PageRef").value_or("");
    item.boundary = file.Attribute(stamp, "Boundary").value_or("");
    item.clip = file.Attribute(stamp, "Clip").value_or("");
    signature.stamps.push_back(std::move(item));
  }
  // The Seal element is optional, but one that is present must have a BaseLoc.
  if (const pugi::xml_node seal = Child(info, "Seal")) {
    signature.sealBaseLoc = file.Text(file.RequireChild(seal, "BaseLoc"));
  }
  // SignedValue is looked up under the root, beside SignedInfo and not inside it.
  signature.signedValueLoc = file.Text(file.RequireChild(root, "SignedValue"));
  if (signature.signedValueLoc.empty()) throw file.Error(ErrorKind::kBadXml, "SignedValue is empty");
  return signature;
}

// --- Edits in place --------------------------------------------------------

std::string AddSignaturesToOfdXml(const Package& package, std::size_t docIndex, const std::string& signaturesLoc) {
  // Bytes returns by value, and the const reference keeps that string alive to the end of the
  // function. The XmlFile below reads the same entry, so offsets found in its tree hold for these
  // bytes.
  const std::string& bytes = package.Bytes(kOfdEntry, "the document");
  const XmlFile file(package, kOfdEntry);
  const std::vector<pugi::xml_node> bodies = Children(file.RequireRoot("OFD"), "DocBody");
  if (docIndex >= bodies.size()) throw file.Error(ErrorKind::kBadXml, "no DocBody " + std::to_string(docIndex));
  const pugi::xml_node body = bodies[docIndex];
  if (Child(body, "Signatures")) throw file.Error(ErrorKind::kBadXml, "the DocBody already has Signatures");

  const std::size_t start = ElementOffset(file, bytes, body);
  bool selfClosing = false;
  const std::size_t contentStart = StartTagEnd(bytes, start, selfClosing);
  // A DocBody written as <DocBody/> has no end tag to insert before, so it is refused.
  if (contentStart == std::string::npos || selfClosing) {
    throw file.Error(ErrorKind::kBadXml, "<" + std::string(body.name()) + "> has no content");
  }
  // The end tag of this DocBody: before the next DocBody's start, or the
  // root's end tag.
  std::size_t limit = std::string::npos;
  // With two bodies and docIndex 0 the limit is the '<' of the second, and the search backwards
  // meets the first one's end tag. For the last body the limit stays npos and the search begins at
  // the end of the file.
  if (docIndex + 1 < bodies.size()) limit = ElementOffset(file, bytes, bodies[docIndex + 1]);
  const std::size_t endTag = EndTagBefore(bytes, body.name(), contentStart, limit);
  if (endTag == std::string::npos) throw file.Error(ErrorKind::kBadXml, "cannot find the end of the DocBody");

  // Taking over the DocBody's own prefix puts the new element under a prefix already in use at
  // that spot.
  XmlWriter writer(PrefixOf(body));
  writer.Leaf("Signatures", signaturesLoc);
  std::string edited = bytes;
  edited.insert(endTag, writer.Bytes());

  // The edit must read back as intended; otherwise the file had a shape the
  // search above misjudged, and it is left alone.
  const XmlFile check("OFD.xml as edited", edited);
  const std::vector<pugi::xml_node> after = Children(check.Root(), "DocBody");
  // The sizes are compared first so that after[docIndex] is in range. Text trims and limits its
  // result, so a signaturesLoc with outer white space or one that is too long does not get
  // through.
  if (after.size() != bodies.size() || check.Text(Child(after[docIndex], "Signatures")) != signaturesLoc) {
    throw file.Error(ErrorKind::kBadXml, "cannot add the Signatures entry without rewriting the file");
  }
  return edited;
}

std::string AddSignatureToList(const Package& package, const std::string& entry, const SignatureEntry& added,
                               const std::string& maxSignId) {
  const std::string& bytes = package.Bytes(entry, "the signature list");
  const XmlFile file(package, entry);
  const pugi::xml_node root = file.RequireRoot("Signatures");
  const std::string prefix = PrefixOf(root);
  // The count before the edit, against which the result is checked at the end.
  const std::size_t before = Children(root, "Signature").size();

  XmlWriter signature(prefix);
  signature.Empty("Signature", {{"ID", added.id}, {"Type", added.type}, {"BaseLoc", added.baseLoc}});
  XmlWriter max(prefix);
  max.Leaf("MaxSignId", maxSignId);

  std::string edited = bytes;
  const std::size_t rootStart = ElementOffset(file, bytes, root);
  bool rootSelfClosing = false;
  const std::size_t rootContent = StartTagEnd(bytes, rootStart, rootSelfClosing);
  if (rootContent == std::string::npos) throw file.Error(ErrorKind::kBadXml, "the root start tag does not end");
  const pugi::xml_node maxNode = Child(root, "MaxSignId");

  if (rootSelfClosing) {
    // <Signatures .../> becomes <Signatures ...>MaxSignId Signature</Signatures>.
    edited.replace(rootContent - 2, 2, ">" + max.Bytes() + signature.Bytes() + "\n</" + root.name() + ">");
  } else {
    const std::size_t endTag = EndTagBefore(bytes, root.name(), rootContent, std::string::npos);
    if (endTag == std::string::npos) throw file.Error(ErrorKind::kBadXml, "cannot find the end of the list");
    // All offsets were measured in `bytes`, so the edit at the higher offset comes first. Were
    // MaxSignId changed first, say from 9 to 10, endTag would point one byte off in `edited`.
    edited.insert(endTag, signature.Bytes() + "\n");
    if (maxNode) {
      // Replace the whole MaxSignId element, which comes before the end tag.
      const std::size_t maxStart = ElementOffset(file, bytes, maxNode);
      bool maxSelfClosing = false;
      const std::size_t maxContent = StartTagEnd(bytes, maxStart, maxSelfClosing);
      std::size_t maxEnd = maxContent;
      if (maxContent != std::string::npos && !maxSelfClosing) {
        // Looks for the '>' separately because white space may stand between the name and it. A
        // failed search carries npos into maxEnd, so that the one test below covers each case.
        const std::size_t close = bytes.find("</" + std::string(maxNode.name()), maxContent);
        maxEnd = close == std::string::npos ? close : bytes.find('>', close);
        if (maxEnd != std::string::npos) ++maxEnd;
      }
      // An end beyond endTag would make the replacement reach into the signature just inserted.
      if (maxContent == std::string::npos || maxEnd == std::string::npos || maxEnd > endTag) {
        throw file.Error(ErrorKind::kBadXml, "cannot find the end of MaxSignId");
      }
      edited.replace(maxStart, maxEnd - maxStart, max.Bytes());
    } else {
      // Without a MaxSignId the new one goes right behind the root's start tag, ahead of the
      // existing content.
      edited.insert(rootContent, max.Bytes());
    }
  }

  const XmlFile check(AbsoluteName(entry) + " as edited", edited);
  const std::vector<pugi::xml_node> after = Children(check.Root(), "Signature");
  // The size test comes first and guarantees at least one element, so back() is valid. The last
  // Signature must be the added one, which shows that it landed inside the list and behind the
  // others.
  if (after.size() != before + 1 || check.Text(Child(check.Root(), "MaxSignId")) != maxSignId ||
      check.Attribute(after.back(), "ID").value_or("") != added.id ||
      check.Attribute(after.back(), "BaseLoc").value_or("") != added.baseLoc) {
    throw file.Error(ErrorKind::kBadXml, "cannot add the signature entry without rewriting the file");
  }
  return edited;
}

}  // namespace oeshost
