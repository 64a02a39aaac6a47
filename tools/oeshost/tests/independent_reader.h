// An independent reader of signed OFD documents: libzip, pugixml and
// OpenSSL's SM3 only, none of oeshost's own code. It unzips the document,
// parses every XML file, insists on the format's element names in its
// namespace, and checks every CheckValue against the file it names.
#pragma once

#include <cstddef>
#include <map>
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

}  // namespace oeshosttest
