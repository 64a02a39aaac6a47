#include "independent_reader.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zip.h>

#include <pugixml.hpp>
#include <set>

namespace oeshosttest {
namespace {

// Element names of the OFD format that the signer's output may hold.
const std::set<std::string>& OfdElementNames() {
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

void CheckElements(const pugi::xml_node& node, const std::string& file) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    std::string name = child.name();
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos) {
      EXPECT_EQ(name.substr(0, colon), "ofd") << file;
      name = name.substr(colon + 1);
    }
    EXPECT_TRUE(OfdElementNames().count(name)) << file << ": <" << child.name() << ">";
    CheckElements(child, file);
  }
}

}  // namespace

std::string IndependentSm3(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sm3(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

namespace {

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
      if (fileRef.empty() || fileRef[0] != '/' || !reading.files.count(fileRef.substr(1))) {
        ADD_FAILURE() << "FileRef " << fileRef << " names no file of the package";
        continue;
      }
      EXPECT_EQ(FromBase64(reference.node().child_value("ofd:CheckValue")),
                IndependentSm3(reading.files.at(fileRef.substr(1))))
          << fileRef;
      ++reading.referencesChecked;
    }
    if (name.find("Signature.xml") != std::string::npos) {
      EXPECT_STREQ(document.select_node("//ofd:References").node().attribute("CheckMethod").value(),
                   "1.2.156.10197.1.401");
    }
  }
  return reading;
}

}  // namespace oeshosttest
