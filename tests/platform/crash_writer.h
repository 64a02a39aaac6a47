// The versions the crash tests' writer (atomic_write_child) writes, and how
// a test tells a whole one from a part: a header line with the version's
// number and length, bytes that follow from the number, and an end line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace oestest {

inline std::string CrashWriterVersion(unsigned long version, std::size_t bodySize) {
  char header[64];
  std::snprintf(header, sizeof header, "version %lu %zu\n", version, bodySize);
  std::string bytes = header;
  for (std::size_t i = 0; i < bodySize; ++i) bytes.push_back(static_cast<char>('a' + (version + i) % 26));
  return bytes + "end\n";
}

// Whether `bytes` is exactly one version as CrashWriterVersion made it.
inline bool IsWholeCrashWriterVersion(const std::string& bytes) {
  unsigned long version = 0;
  std::size_t bodySize = 0;
  if (std::sscanf(bytes.c_str(), "version %lu %zu\n", &version, &bodySize) != 2) return false;
  return bytes == CrashWriterVersion(version, bodySize);
}

}  // namespace oestest
