// TempDir: a fresh folder under the system's temporary folder, removed with
// everything in it when the object goes. Paths are UTF-8 text, as the code
// under test takes them, with the system's own separators (a name given as
// "sub/file" comes back as "sub\file" on Windows), so that a path a test
// builds is the one the code under test reports. FsPath turns one into a
// std::filesystem path, so that a test reaches the same file whatever the
// system's narrow code page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
        m_path = candidate.lexically_normal();
        return;
      }
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.u8string());
  }
  ~TempDir() {
    std::error_code error;
    // Give back access to folders a test made unreadable, then remove all.
    for (const auto& entry : std::filesystem::directory_iterator(m_path, error)) {
      std::error_code ignored;
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(m_path, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, and a name inside it, as UTF-8.
  std::string Path() const { return m_path.u8string(); }
  std::string File(const std::string& name) const { return (m_path / FsPath(name)).make_preferred().u8string(); }
  std::string operator/(const std::string& name) const { return File(name); }

  // Creates a sub-folder (and its parents); its path.
  std::string Sub(const std::string& name) const {
    const std::string path = File(name);
    std::filesystem::create_directories(FsPath(path));
    return path;
  }
  // Copies a built library in as `name`: a copy of its own, so one library
  // image per copy, with its own global state.
  std::string Copy(const std::string& built, const std::string& name) const {
    const std::string path = File(name);
    std::filesystem::create_directories(FsPath(path).parent_path());
    std::filesystem::copy_file(FsPath(built), FsPath(path), std::filesystem::copy_options::overwrite_existing);
    return path;
  }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = File(name);
    std::filesystem::create_directories(FsPath(path).parent_path());
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A symbolic link `name` to `target` (as given: relative or absolute).
  std::string Link(const std::string& target, const std::string& name) const {
    const std::string path = File(name);
    std::filesystem::create_symlink(FsPath(target), FsPath(path));
    return path;
  }

 private:
  std::filesystem::path m_path;
};

}  // namespace oestest
