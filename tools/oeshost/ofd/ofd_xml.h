// The XML files of an OFD package that signing and verifying read: OFD.xml,
// Document.xml and the page area, Signatures.xml and Signature.xml.
// Elements are matched by local name, whatever prefix the producer chose.
// The parser only reads: signed bytes are hashed as stored and never
// written back. The two edits signing needs (a Signatures entry in OFD.xml,
// a new entry in Signatures.xml) are made in the bytes themselves, leaving
// every other byte as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "ofd/package.h"

namespace oeshost {

// Longest attribute or text value taken from a document.
constexpr std::size_t kMaxValueLength = 4096;
// Most signatures one document may list.
constexpr std::size_t kMaxSignatures = 10000;

constexpr const char kOfdNamespace[] = "http://www.ofdspec.org/2016";

// A rectangle in millimetres: "x y w h".
struct Box {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};
// Exactly `count` finite numbers separated by spaces (or commas); nullopt
// otherwise.
std::optional<std::vector<double>> ParseNumbers(std::string_view text, std::size_t count);
// Four such numbers; nullopt otherwise and for a negative width or height.
std::optional<Box> ParseBox(std::string_view text);
// Up to three decimals, without trailing zeros: 50, 50.5, 0.125.
std::string FormatNumber(double value);
std::string FormatBox(const Box& box);
// Whether `inner` lies within `outer` (edges included).
bool BoxContains(const Box& outer, const Box& inner);

// One parsed XML entry of the package.
class XmlFile {
 public:
  // Parses the entry `name`; InputError kMissingFile or kBadXml (with the
  // byte offset) naming the package and the entry.
  XmlFile(const Package& package, const std::string& name);
  // Parses bytes held elsewhere; `place` names them in messages.
  XmlFile(const std::string& place, const std::string& bytes);

  pugi::xml_node Root() const { return m_document.document_element(); }
  const std::string& Place() const { return m_place; }

  // The root element, checked to have the local name `expected`.
  pugi::xml_node RequireRoot(const char* expected) const;
  // The node's text, trimmed; kValueTooLong past kMaxValueLength.
  std::string Text(pugi::xml_node node) const;
  // The attribute's value (nullopt when absent); kValueTooLong as Text.
  std::optional<std::string> Attribute(pugi::xml_node node, const char* name) const;
  // The first child element of that local name, or an InputError (kBadXml)
  // saying which is missing.
  pugi::xml_node RequireChild(pugi::xml_node node, const char* local) const;

  InputError Error(ErrorKind kind, const std::string& what) const;

 private:
  void Parse(const std::string& bytes);

  std::string m_place;
  pugi::xml_document m_document;
};

// The element's name without its prefix.
std::string_view LocalName(pugi::xml_node node);
// The first child element of that local name (empty node when none).
pugi::xml_node Child(pugi::xml_node node, std::string_view local);
std::vector<pugi::xml_node> Children(pugi::xml_node node, std::string_view local);

// --- OFD.xml ---------------------------------------------------------------

constexpr const char kOfdEntry[] = "OFD.xml";

struct DocBodyInfo {
  std::string docRoot;                      // the Document.xml entry
  std::optional<std::string> signaturesLoc;  // DocBody/Signatures as written
};
std::vector<DocBodyInfo> ReadOfdRoot(const Package& package);

// --- Document.xml and pages ------------------------------------------------

struct PageInfo {
  std::string id;       // the page object's ID (what a PageRef names)
  std::string baseLoc;  // as written
  std::string entry;    // the page's content entry, resolved
};
struct DocumentInfo {
  std::string entry;
  std::optional<Box> physicalBox;  // CommonData/PageArea/PhysicalBox
  std::vector<PageInfo> pages;     // in document order
};
DocumentInfo ReadDocument(const Package& package, const std::string& docRoot);
// The page's own Area/PhysicalBox, else the document's; InputError when
// neither exists.
Box PageArea(const Package& package, const DocumentInfo& document, const PageInfo& page);

// --- Signatures.xml --------------------------------------------------------

struct SignatureEntry {
  std::string id;
  std::string type;  // "Seal" when absent
  std::string baseLoc;
  std::string relative;
};
struct SignatureList {
  std::string entry;
  std::string maxSignId;
  std::vector<SignatureEntry> signatures;
};
SignatureList ReadSignatureList(const Package& package, const std::string& entry);

// --- Signature.xml ---------------------------------------------------------

struct ProviderInfo {
  std::string name;
  std::string company;
  std::string version;
  std::string protocolVersion;
};
struct Reference {
  std::string fileRef;
  std::string checkValue;
};
struct StampAnnot {
  std::string id;
  std::string pageRef;
  std::string boundary;  // as written; ParseBox for the numbers
  std::string clip;
};
struct SignatureXml {
  ProviderInfo provider;
  std::string signatureMethod;
  std::string signatureDateTime;
  std::optional<std::string> checkMethod;
  std::vector<Reference> references;
  std::vector<StampAnnot> stamps;
  std::optional<std::string> sealBaseLoc;
  std::string signedValueLoc;
};
SignatureXml ParseSignatureXml(const XmlFile& file);

// --- Edits in place --------------------------------------------------------

// OFD.xml with a Signatures element naming `signaturesLoc` added to the
// DocBody at `docIndex`, which has none. Only new bytes are inserted.
std::string AddSignaturesToOfdXml(const Package& package, std::size_t docIndex, const std::string& signaturesLoc);

// Signatures.xml (entry `entry`) with `added` as a new last Signature element
// and MaxSignId set to `maxSignId` (added when missing).
std::string AddSignatureToList(const Package& package, const std::string& entry, const SignatureEntry& added,
                               const std::string& maxSignId);

}  // namespace oeshost
