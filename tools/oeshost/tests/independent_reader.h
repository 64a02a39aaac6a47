// An independent reader of signed OFD documents: libzip, pugixml and
// OpenSSL's SM3 only, none of oeshost's own code. It unzips the document,
// parses every XML file, insists on the format's element names in its
// namespace, and checks every CheckValue against the file it names.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace oeshosttest {

struct IndependentReading {
  std::map<std::string, std::string> files;  // entry name -> bytes
  std::size_t referencesChecked = 0;
};

// Records a test failure for everything that does not hold.
IndependentReading ReadIndependently(const std::string& path);

// Every entry of the archive by name, read with libzip, which checks the
// local headers against the central directory and each entry's CRC-32.
std::map<std::string, std::string> UnzipIndependently(const std::string& path);

// SM3 of the bytes, with OpenSSL directly.
std::string IndependentSm3(const std::string& data);

// A riding seal as it should be: a seal of `sealWidth` x `sealHeight` mm
// across `edge` ("right", "left", "top" or "bottom") of every page, at most
// `maxGroup` pages to a seal, `offset` mm along the edge (centred when
// absent).
struct RidingSeal {
  std::string edge;
  double sealWidth = 0;
  double sealHeight = 0;
  std::size_t maxGroup = 1;
  std::optional<double> offset;
};

// Checks every StampAnnot of the Signature.xml entry `signatureXml` against
// the riding-seal formulas, worked out here from the document's own page
// list and page areas; records a failure for each that does not hold.
void ExpectRidingSeal(const IndependentReading& reading, const std::string& signatureXml, const RidingSeal& seal);

}  // namespace oeshosttest
