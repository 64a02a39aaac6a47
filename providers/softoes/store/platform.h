// The store's calls into the operating system that the standard library does
// not offer: the lock file, durable atomic writes and private permissions.
// platform_posix.cpp implements them for POSIX systems, platform_win32.cpp
// for Windows.
#pragma once

#include <filesystem>
#include <string>

#include "softoes/formats.h"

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
#if defined(_WIN32)
  void* m_handle = nullptr;  // the lock file's HANDLE
#else
  int m_fd = -1;
#endif
};

// Writes the bytes to a new temporary file beside `file` (owner-only
// permissions), syncs it, renames it over `file` and makes the rename
// durable (POSIX syncs the directory; Windows moves with write-through).
bool WriteFileAtomic(const std::filesystem::path& file, const Bytes& bytes, std::string* why);
// Creates the directory when it is missing (its parents as the system
// makes folders), owner-only on POSIX; on Windows with the access its parent
// folder passes on (see platform_win32.cpp). `*created` tells whether it was
// made here; a directory that was there keeps its permissions.
bool MakePrivateDirectory(const std::filesystem::path& dir, bool* created, std::string* why);
// Makes the removals and renames in the directory durable (POSIX; Windows
// has no way to and needs none after its write-through moves).
void SyncDirectory(const std::filesystem::path& dir);
// Empty when only the owner may read or write the file or folder, else how
// others may ("readable and writable by others (mode 0666)"). POSIX only;
// on Windows the folders inherit their access (see platform_win32.cpp).
std::string OthersAccess(const std::filesystem::path& path);

}  // namespace platform
}  // namespace softoes
