/*
 * Serves a package's bytes from an open local file or a shared buffer, through reads that carry
 * their own offset. Opening a file takes its size and modification time once, from the open
 * handle; that stamp bounds the reads, goes along with each duplicate, and is what CheckUnchanged
 * compares against later. The file part exists twice, for Windows and for POSIX, under the same
 * class names. A read falls short in two ways: false when the range runs past the end, InputError
 * when the system refuses.
 */
#include "ofd/byte_source.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include "ca_widetext.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "ofd/errors.h"

namespace oeshost {
namespace {

[[noreturn]] void FailOpen(const std::string& path, const std::string& reason) {
  throw InputError(ErrorKind::kFileAccess,
                   path + ": not a readable OFD package (ZIP): cannot open the file: " + reason);
}

class BufferSource : public ByteSource {
 public:
  // The base is built before m_bytes, so size() is taken while the argument still holds the
  // pointer; `bytes` must not be null.
  explicit BufferSource(std::shared_ptr<const std::string> bytes)
      : ByteSource(bytes->size()), m_bytes(std::move(bytes)) {}
  bool ReadAt(std::uint64_t offset, void* data, std::size_t size) const override {
    // Comparing the offset first keeps the subtraction from wrapping. With 100 bytes, offset 90
    // and size 20, 100 - 90 leaves 10, less than 20, so nothing is copied.
    if (offset > m_bytes->size() || size > m_bytes->size() - offset) return false;
    std::memcpy(data, m_bytes->data() + offset, size);
    return true;
  }
  // Shares the one buffer by reference count; it lives until the last source holding it is gone.
  std::unique_ptr<ByteSource> Duplicate() const override { return std::make_unique<BufferSource>(m_bytes); }

 private:
  std::shared_ptr<const std::string> m_bytes;
};

#if defined(_WIN32)

// What says the file changed: its size and last write time.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t written = 0;
  bool operator==(const FileStamp& other) const { return size == other.size && written == other.written; }
};

bool StampOf(HANDLE handle, FileStamp* stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  stamp->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp->written =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class FileSource : public ByteSource {
 public:
  FileSource(std::string path, HANDLE handle, const FileStamp& stamp)
      : ByteSource(stamp.size), m_path(std::move(path)), m_handle(handle), m_stamp(stamp) {}
  ~FileSource() override { CloseHandle(m_handle); }

  bool ReadAt(std::uint64_t offset, void* data, std::size_t size) const override {
    if (offset > Size() || size > Size() - offset) return false;
    char* out = static_cast<char*>(data);
    while (size > 0) {
      // The offset rides in the OVERLAPPED structure: no shared position.
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      // ReadFile counts in a 32-bit DWORD, so a larger request goes in pieces of at most 1 GiB:
      // 2.5 GiB takes at least three rounds.
      const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
      DWORD got = 0;
      if (!ReadFile(m_handle, out, want, &got, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) return false;
        throw InputError(ErrorKind::kFileAccess, m_path + ": cannot read: " + CA_SystemErrorText(code, "read failed"));
      }
      // The file can shrink after the bounds check above; without this line a read of nothing
      // would repeat for ever.
      if (got == 0) return false;
      out += got;
      offset += got;
      size -= got;
    }
    return true;
  }

  std::unique_ptr<ByteSource> Duplicate() const override {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), m_handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      throw InputError(ErrorKind::kFileAccess,
                       m_path + ": cannot open again: " + CA_SystemErrorText(GetLastError(), "failed"));
    }
    // The copy keeps the stamp of the first open, so it still notices a change made before the
    // duplication.
    return std::make_unique<FileSource>(m_path, copy, m_stamp);
  }

  void CheckUnchanged() const override {
    FileStamp now;
    if (!StampOf(m_handle, &now) || !(now == m_stamp)) {
      throw InputError(ErrorKind::kFileAccess, m_path + ": changed while it was read");
    }
  }

 private:
  std::string m_path;
  HANDLE m_handle;
  FileStamp m_stamp;
};

#else

struct FileStamp {
  std::uint64_t size = 0;
  struct timespec written {};
  bool operator==(const FileStamp& other) const {
    return size == other.size && written.tv_sec == other.written.tv_sec && written.tv_nsec == other.written.tv_nsec;
  }
};

FileStamp StampOf(const struct stat& status) {
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  stamp.written = status.st_mtim;
  return stamp;
}

class FileSource : public ByteSource {
 public:
  FileSource(std::string path, int fd, const FileStamp& stamp)
      : ByteSource(stamp.size), m_path(std::move(path)), m_fd(fd), m_stamp(stamp) {}
  ~FileSource() override { ::close(m_fd); }

  bool ReadAt(std::uint64_t offset, void* data, std::size_t size) const override {
    if (offset > Size() || size > Size() - offset) return false;
    char* out = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t got = ::pread(m_fd, out, size, static_cast<off_t>(offset));
      if (got < 0) {
        // A signal came before any byte was read; offset and size have not moved, so the same
        // piece is asked for again.
        if (errno == EINTR) continue;
        throw InputError(ErrorKind::kFileAccess, m_path + ": cannot read: " + std::strerror(errno));
      }
      if (got == 0) return false;
      out += got;
      offset += static_cast<std::uint64_t>(got);
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

  std::unique_ptr<ByteSource> Duplicate() const override {
    // The new descriptor needs its own close, which the new FileSource does; close-on-exec is
    // asked for again because a duplicate does not inherit it.
    const int copy = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) throw InputError(ErrorKind::kFileAccess, m_path + ": cannot open again: " + std::strerror(errno));
    return std::make_unique<FileSource>(m_path, copy, m_stamp);
  }

  void CheckUnchanged() const override {
    struct stat status;
    // Asks the descriptor, not the path: another file renamed over the path does not count as a
    // change, since reads still come from the one opened.
    if (::fstat(m_fd, &status) != 0 || !(StampOf(status) == m_stamp)) {
      throw InputError(ErrorKind::kFileAccess, m_path + ": changed while it was read");
    }
  }

 private:
  std::string m_path;
  int m_fd;
  FileStamp m_stamp;
};

#endif

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path) {
#if defined(_WIN32)
  std::wstring wide;
  if (!CA_WidePath(path, &wide)) FailOpen(path, "not a valid UTF-8 path");
  // Others may write to, rename or delete the file while it is open; a write shows up in
  // CheckUnchanged through the size or write time.
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) FailOpen(path, CA_SystemErrorText(GetLastError(), "failed"));
  FileStamp stamp;
  if (!StampOf(handle, &stamp)) {
    CloseHandle(handle);
    FailOpen(path, "not a regular file");
  }
  return std::make_unique<FileSource>(path, handle, stamp);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block the open
  if (fd < 0) FailOpen(path, std::strerror(errno));
  struct stat status;
  // Tested on the open descriptor, so the answer is about the very file that will be read,
  // whatever happens to the path meanwhile.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    FailOpen(path, "not a regular file");
  }
  return std::make_unique<FileSource>(path, fd, StampOf(status));
#endif
}

std::unique_ptr<ByteSource> MemorySource(std::shared_ptr<const std::string> bytes) {
  return std::make_unique<BufferSource>(std::move(bytes));
}

}  // namespace oeshost
