// The bytes of a DER test row in hexadecimal, for SCOPED_TRACE; long rows
// are cut after `shown` bytes with their size.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace oestest {

inline std::string Hex(const std::vector<unsigned char>& bytes, std::size_t shown) {
  std::string text;
  char octet[4];
  for (std::size_t i = 0; i < bytes.size() && i < shown; ++i) {
    std::snprintf(octet, sizeof octet, "%02x ", bytes[i]);
    text += octet;
  }
  if (bytes.size() > shown) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

}  // namespace oestest
