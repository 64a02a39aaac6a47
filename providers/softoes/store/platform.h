// The store's calls into the operating system that the standard library does
// not offer: the lock file, durable atomic writes and private permissions.
// platform_posix.cpp implements them for POSIX systems; a Windows port
// replaces that one file.
#pragma once

#include <filesystem>
#include <string>

#include "softoes/crypto.h"

namespace softoes {
namespace platform {

// A lock on a file, shared or exclusive, released on destruction. Waits a
// bounded time for another holder; false with a reason when it cannot be had.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Acquire(const std::filesystem::path& file, bool exclusive, std::string* why);

 private:
  int m_fd = -1;
};

// Writes the bytes to a new temporary file beside `file` (owner-only
// permissions), syncs it, renames it over `file` and syncs the directory.
bool WriteFileAtomic(const std::filesystem::path& file, const Bytes& bytes, std::string* why);
// Creates the directory (and its parents) with owner-only permissions.
bool MakePrivateDirectory(const std::filesystem::path& dir, std::string* why);

}  // namespace platform
}  // namespace softoes
