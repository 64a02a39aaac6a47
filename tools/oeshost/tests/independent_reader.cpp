/*
 * Opens an OFD package with libzip, pugixml and OpenSSL directly and records what is wrong with it
 * as gtest failures. Unpacking gives a map from entry name to bytes; the XML entries in it are
 * parsed, their element names checked and their listed digests recomputed. The resulting reading
 * is then handed to the seal check, which parses the entries again to find the pages and works out
 * for itself where each slice of a seal split over page edges belongs. Most failures do not stop
 * the caller, so a damaged package still yields a partial or empty reading.
 */
#include "independent_reader.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zip.h>

#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace oeshosttest {
namespace {

// Element names of the OFD format that the signer's output may hold.
const std::set<std::string>& OfdElementNames() {
  // Built once, on first use. A name missing here fails the test, so an element newly written by
  // the signer has to be added.
  static const std::set<std::string> names = {
      "OFD", "DocBody", "DocInfo", "DocID", "Title", "Author", "Subject", "Abstract", "CreationDate", "ModDate",
      "DocUsage", "Cover", "Keywords", "Keyword", "Creator", "CreatorVersion", "CustomDatas", "CustomData",
      "DocRoot", "Versions", "Version", "Signatures",
      "Document", "CommonData", "MaxUnitID", "PageArea", "PhysicalBox", "ApplicationBox", "ContentBox", "BleedBox",
      "PublicRes", "DocumentRes", "TemplatePage", "DefaultCS", "Pages", "Page", "Outlines", "Permissions",
      "Actions", "VPreferences", "Bookmarks", "Attachments", "Annotations", "CustomTags", "Extensions",
      "Area", "Content", "Layer", "TextObject", "TextCode", "FillColor", "StrokeColor", "PathObject",
      "AbbreviatedData", "ImageObject", "CompositeObject", "PageBlock", "CGTransform", "Glyphs", "Res", "Fonts",
      "Font", "ColorSpaces", "ColorSpace", "DrawParams", "DrawParam", "MultiMedias", "MultiMedia", "MediaFile",
      "CompositeGraphicUnits", "CompositeGraphicUnit", "FontFile", "Template", "PageRes", "Clips", "Clip",
      "MaxSignId", "Signature", "SignedInfo", "Provider", "SignatureMethod", "SignatureDateTime", "References",
      "Reference", "CheckValue", "StampAnnot", "Seal", "BaseLoc", "SignedValue", "Parameters", "Parameter"};
  return names;
}

// Walks the tree depth first. It looks at children, not at the node passed in, so starting from
// the document node includes the root element.
void CheckElements(const pugi::xml_node& node, const std::string& file) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    std::string name = child.name();
    const std::size_t colon = name.find(':');
    // A name without a prefix is accepted and looked up as it is; one with a prefix other than
    // "ofd" fails here, and its local part is still looked up.
    if (colon != std::string::npos) {
      EXPECT_EQ(name.substr(0, colon), "ofd") << file;
      name = name.substr(colon + 1);
    }
    EXPECT_TRUE(OfdElementNames().count(name)) << file << ": <" << child.name() << ">";
    CheckElements(child, file);
  }
}

}  // namespace

// Returns the raw digest bytes, not hex, so the result can be compared directly with a decoded
// CheckValue.
std::string IndependentSm3(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sm3(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

namespace {

// EVP_DecodeBlock counts padding as decoded bytes, so the "=" signs at the end are counted and
// taken off. A 32-byte digest is 44 characters with one "=": the call returns 33, and 33 - 1 gives
// 32.
std::string FromBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  EXPECT_GE(length, 0);
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

}  // namespace

std::map<std::string, std::string> UnzipIndependently(const std::string& path) {
  std::map<std::string, std::string> files;
  int code = 0;
  // ZIP_CHECKCONS makes libzip compare the archive's headers with each other, so an inconsistent
  // archive already fails to open.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) {
    ADD_FAILURE() << path << ": libzip cannot open it (" << code << ")";
    return files;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      ADD_FAILURE() << path << ": entry " << i << " has no status";
      continue;
    }
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    EXPECT_EQ(zip_fread(file, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size())) << stat.name;
    zip_fclose(file);
    // Keyed by the name as stored, without a leading slash; a later entry of the same name would
    // replace the earlier one.
    files[stat.name] = bytes;
  }
  zip_close(archive);
  return files;
}

IndependentReading ReadIndependently(const std::string& path) {
  IndependentReading reading;
  reading.files = UnzipIndependently(path);

  // Every XML file parses, with only the format's element names.
  for (const auto& [name, bytes] : reading.files) {
    // The length test comes first because size() - 4 would wrap around for a shorter name and
    // substr would throw.
    if (name.size() < 4 || name.substr(name.size() - 4) != ".xml") continue;
    SCOPED_TRACE(name);
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size())) {
      ADD_FAILURE() << name << " does not parse";
      continue;
    }
    const pugi::xml_node root = document.document_element();
    EXPECT_STREQ(root.attribute("xmlns:ofd").value(), "http://www.ofdspec.org/2016");
    CheckElements(document, name);

    // Every CheckValue is the SM3 digest of the file it names.
    for (pugi::xpath_node reference : document.select_nodes("//ofd:Reference")) {
      const std::string fileRef = reference.node().attribute("FileRef").value();
      // FileRef has to be absolute, while the map's keys have no leading slash:
      // "/Doc_0/Document.xml" is looked up as "Doc_0/Document.xml". The empty test must stay ahead
      // of the index and the substr.
      if (fileRef.empty() || fileRef[0] != '/' || !reading.files.count(fileRef.substr(1))) {
        ADD_FAILURE() << "FileRef " << fileRef << " names no file of the package";
        continue;
      }
      EXPECT_EQ(FromBase64(reference.node().child_value("ofd:CheckValue")),
                IndependentSm3(reading.files.at(fileRef.substr(1))))
          << fileRef;
      // Counts digests compared, whether or not they matched, so a caller can tell that references
      // were really there to check.
      ++reading.referencesChecked;
    }
    // "Signatures.xml" does not contain this text, so the list of signatures is not held to the
    // CheckMethod rule.
    if (name.find("Signature.xml") != std::string::npos) {
      EXPECT_STREQ(document.select_node("//ofd:References").node().attribute("CheckMethod").value(),
                   "1.2.156.10197.1.401");
    }
  }
  return reading;
}

namespace {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// Text after the fourth number fails, except white space. On a failure the zero defaults of Rect
// stand in for the values not read.
Rect RectOf(const std::string& text) {
  std::istringstream in(text);
  Rect r;
  in >> r.x >> r.y >> r.w >> r.h;
  EXPECT_TRUE(in && (in >> std::ws).eof()) << "\"" << text << "\" is not four numbers";
  return r;
}

// A missing entry is recorded as a failure and gives an empty document, on which later queries
// find null nodes and empty strings.
pugi::xml_document Parse(const IndependentReading& reading, const std::string& entry) {
  pugi::xml_document document;
  const auto found = reading.files.find(entry);
  EXPECT_NE(found, reading.files.end()) << entry;
  if (found != reading.files.end()) {
    EXPECT_TRUE(document.load_buffer(found->second.data(), found->second.size())) << entry;
  }
  return document;
}

struct PageOfDocument {
  std::string id;
  Rect area;
};

// The pages in order with their areas: the page's own PhysicalBox, else the
// document's.
std::vector<PageOfDocument> PagesOf(const IndependentReading& reading) {
  std::string root = Parse(reading, "OFD.xml").select_node("//ofd:DocRoot").node().child_value();
  if (!root.empty() && root[0] == '/') root.erase(0, 1);
  // Keeps the slash: "Doc_0/Document.xml" gives "Doc_0/". Without a slash, npos + 1 is 0 and the
  // base is empty.
  const std::string base = root.substr(0, root.rfind('/') + 1);
  const pugi::xml_document document = Parse(reading, root);
  const Rect fallback =
      RectOf(document.select_node("//ofd:CommonData/ofd:PageArea/ofd:PhysicalBox").node().child_value());
  std::vector<PageOfDocument> pages;
  for (pugi::xpath_node page : document.select_nodes("//ofd:Pages/ofd:Page")) {
    // Starts from the document's area, which is read even if every page has its own, so a document
    // without one fails in RectOf.
    PageOfDocument info{page.node().attribute("ID").value(), fallback};
    const pugi::xml_document content = Parse(reading, base + page.node().attribute("BaseLoc").value());
    if (pugi::xpath_node own = content.select_node("/ofd:Page/ofd:Area/ofd:PhysicalBox")) {
      info.area = RectOf(own.node().child_value());
    }
    pages.push_back(info);
  }
  return pages;
}

}  // namespace

// Pages and StampAnnots are paired by position, so the annotations must be written in page order.
// maxGroup must be at least 1, as it is a divisor.
void ExpectRidingSeal(const IndependentReading& reading, const std::string& signatureXml, const RidingSeal& seal) {
  const std::vector<PageOfDocument> pages = PagesOf(reading);
  const pugi::xml_document signature = Parse(reading, signatureXml);
  const pugi::xpath_node_set annots = signature.select_nodes("//ofd:SignedInfo/ofd:StampAnnot");
  // Has to be fatal: the loops below index annots by page number.
  ASSERT_EQ(annots.size(), pages.size()) << signatureXml;
  const bool across = seal.edge == "right" || seal.edge == "left";
  const bool farFirst = seal.edge == "right" || seal.edge == "bottom";
  const double w = seal.sealWidth;
  const double h = seal.sealHeight;
  // As few groups as the limit allows, as even as they can be.
  const std::size_t groups = (pages.size() + seal.maxGroup - 1) / seal.maxGroup;
  std::size_t at = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    // The first groups take the remainder. With 10 pages and a limit of 4 there are 3 groups, of
    // 4, 3 and 3 pages.
    const std::size_t n = pages.size() / groups + (g < pages.size() % groups ? 1 : 0);
    for (std::size_t i = 0; i < n; ++i, ++at) {
      const PageOfDocument& page = pages[at];
      const pugi::xml_node annot = annots[at].node();
      SCOPED_TRACE(signatureXml + ", page " + std::to_string(at + 1) + " of group " + std::to_string(g + 1));
      const Rect p = page.area;
      const double s = (across ? w : h) / static_cast<double>(n);
      const double k = static_cast<double>(farFirst ? i : n - 1 - i);  // the slice shown
      // Position along the edge, from the page's top or left; without an offset the seal is
      // centred. A seal 40 high on a page 297 high starts at 128.5.
      const double along = seal.offset ? *seal.offset : across ? (p.h - h) / 2 : (p.w - w) / 2;
      Rect boundary{0, 0, w, h};
      Rect clip{0, 0, w, h};
      if (across) {
        // The boundary is the whole seal, shifted so that its slice k meets the edge. Seal 40
        // wide, 4 pages, page 210 wide from 0: on the right edge the second page has x = 210 - 20
        // = 190 and a clip from 10, showing 200 to 210. On the left edge the first page shows
        // slice 3, with x = -30 and a clip from 30, showing 0 to 10.
        boundary.x = seal.edge == "right" ? p.x + p.w - static_cast<double>(i + 1) * s : p.x - k * s;
        boundary.y = p.y + along;
        clip = Rect{k * s, 0, s, h};
      } else {
        boundary.x = p.x + along;
        boundary.y = seal.edge == "bottom" ? p.y + p.h - static_cast<double>(i + 1) * s : p.y - k * s;
        clip = Rect{0, k * s, w, s};
      }
      EXPECT_EQ(std::string(annot.attribute("PageRef").value()), page.id);
      const Rect written = RectOf(annot.attribute("Boundary").value());
      const Rect writtenClip = RectOf(annot.attribute("Clip").value());
      // The writer rounds each slice down to 0.001 mm; over n slices that
      // moves a position by at most n microns.
      const double tolerance = 0.001 * static_cast<double>(n) + 1e-6;
      for (auto [got, want] : {std::pair{written.x, boundary.x},
                               {written.y, boundary.y},
                               {written.w, boundary.w},
                               {written.h, boundary.h},
                               {writtenClip.x, clip.x},
                               {writtenClip.y, clip.y},
                               {writtenClip.w, clip.w},
                               {writtenClip.h, clip.h}}) {
        EXPECT_NEAR(got, want, tolerance)
            << annot.attribute("Boundary").value() << " / " << annot.attribute("Clip").value();
      }
      // What shows lies on the page.
      const double left = written.x + writtenClip.x;
      const double top = written.y + writtenClip.y;
      // These bounds leave out the rounding tolerance on purpose of strictness: a slice that
      // rounding pushed past the page edge fails here even if it passed the comparison above.
      EXPECT_GE(left, p.x - 1e-9);
      EXPECT_GE(top, p.y - 1e-9);
      EXPECT_LE(left + writtenClip.w, p.x + p.w + 1e-9);
      EXPECT_LE(top + writtenClip.h, p.y + p.h + 1e-9);
    }
  }
}

}  // namespace oeshosttest
