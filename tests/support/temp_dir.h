// TempDir: a fresh folder under the system's temporary folder, removed with
// everything in it when the object goes. Paths are UTF-8 text, as the code
// under test takes them; FsPath turns one into a std::filesystem path, so
// that a test reaches the same file whatever the system's narrow code page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace oestest {

inline std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

class TempDir {
 public:
  // `prefix` (UTF-8) starts the folder's name; a random part makes it unique.
  explicit TempDir(const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(random()));
      const std::filesystem::path candidate = base / FsPath(prefix + suffix);
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        m_path = candidate;
        return;
      }
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.u8string());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, and a name inside it, as UTF-8.
  std::string Path() const { return m_path.u8string(); }
  std::string File(const std::string& name) const { return (m_path / FsPath(name)).u8string(); }

 private:
  std::filesystem::path m_path;
};

}  // namespace oestest
