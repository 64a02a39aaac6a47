// The store's calls into the operating system that the standard library does
// not offer: the lock file, durable atomic writes and private permissions.
// platform_posix.cpp implements them for POSIX systems, platform_win32.cpp
// for Windows.
#pragma once

#include <cstdint>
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

// What the system tells of a file without reading it: which file the name
// holds (device and file number), its size, and when its contents and its
// status last changed (nanoseconds since 1970; the status time moves with
// every write and cannot be set back by a program). Equal stamps mean the
// file was not written between them, unless both writes fell into one tick
// of the file system's clock (see StoreCache).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;

  bool operator==(const FileStamp& other) const {
    return device == other.device && file == other.file && size == other.size && modified == other.modified &&
           changed == other.changed;
  }
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
  // The later of the two times.
  std::int64_t Newest() const { return modified > changed ? modified : changed; }
};
enum class StampResult { kFound, kMissing, kFailed };
// The stamp of the file the path names (links followed); kMissing when no
// file is there, kFailed with a reason when the system cannot tell.
StampResult StampFile(const std::filesystem::path& path, FileStamp* stamp, std::string* why);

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
