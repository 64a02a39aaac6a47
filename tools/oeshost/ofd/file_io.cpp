#include "ofd/file_io.h"

#if defined(_WIN32)
#include <windows.h>

#include "ca_replace_file.h"
#include "ca_widetext.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "ofd/errors.h"

namespace oeshost {
namespace {

[[noreturn]] void FailAccess(const std::string& path, const std::string& what) {
  throw InputError(ErrorKind::kFileAccess, path + ": " + what + ": " + std::strerror(errno));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

#if defined(_WIN32)
// Paths are UTF-8 in the program and UTF-16 at the system.
std::wstring Wide(const std::string& path) {
  std::wstring wide;
  if (!CA_WidePath(path, &wide)) throw InputError(ErrorKind::kFileAccess, path + ": not a valid UTF-8 path");
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  std::string utf8;
  CA_WideToUtf8(wide, &utf8);
  return utf8;
}

[[noreturn]] void FailSystem(const std::string& path, const std::string& what) {
  throw InputError(ErrorKind::kFileAccess, path + ": " + what + ": " + CA_SystemErrorText(GetLastError(), "failed"));
}

std::FILE* OpenForReading(const std::string& path) { return _wfopen(Wide(path).c_str(), L"rb"); }
#else
std::FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rbe"); }
#endif

}  // namespace

std::string ReadLocalFile(const std::string& path, std::uint64_t limit) {
  const std::unique_ptr<std::FILE, FileCloser> in(OpenForReading(path));
  if (!in) FailAccess(path, "cannot open");
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, in.get());
    if (got == 0) break;
    if (bytes.size() + static_cast<std::uint64_t>(got) > limit) {
      throw InputError(ErrorKind::kEntryTooLarge,
                       path + ": larger than " + std::to_string(limit) + " bytes");
    }
    bytes.append(buffer, got);
  }
  if (std::ferror(in.get())) FailAccess(path, "cannot read");
  return bytes;
}

#if defined(_WIN32)

// The same steps as the softoes store's writes (ca_replace_file.h): a new
// file beside the target, flushed, moved over it with write-through.
TempFileBeside::TempFileBeside(const std::string& target) : m_target(target) {
  std::wstring temp;
  void* handle = nullptr;
  if (!CA_CreateFileBeside(Wide(target), &temp, &handle)) FailSystem(target, "cannot create a temporary file beside it");
  CloseHandle(static_cast<HANDLE>(handle));
  m_path = Narrow(temp);
}

TempFileBeside::~TempFileBeside() {
  std::wstring wide;
  if (!m_committed && !m_path.empty() && CA_WidePath(m_path, &wide)) DeleteFileW(wide.c_str());
}

void TempFileBeside::Write(const std::string& bytes) {
  const HANDLE file =
      CreateFileW(Wide(m_path).c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) FailSystem(m_path, "cannot open");
  const bool written = CA_WriteAllFlushed(file, bytes.data(), bytes.size());
  const DWORD error = GetLastError();
  const bool closed = CloseHandle(file) != 0;
  if (!written) {
    SetLastError(error);
    FailSystem(m_path, "cannot write");
  }
  if (!closed) FailSystem(m_path, "cannot close");
}

void TempFileBeside::Commit() {
  if (!CA_ReplaceFile(Wide(m_path), Wide(m_target))) FailSystem(m_target, "cannot rename the finished file onto it");
  m_committed = true;
}

#else

TempFileBeside::TempFileBeside(const std::string& target) : m_target(target) {
  const std::filesystem::path targetPath(target);
  std::filesystem::path dir = targetPath.parent_path();
  if (dir.empty()) dir = ".";
  std::string pattern = (dir / ("." + targetPath.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) FailAccess(target, "cannot create a temporary file beside it");
  ::close(fd);
  m_path = name.data();
}

TempFileBeside::~TempFileBeside() {
  if (!m_committed && !m_path.empty()) ::unlink(m_path.c_str());
}

void TempFileBeside::Write(const std::string& bytes) {
  const int fd = ::open(m_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) FailAccess(m_path, "cannot open");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      FailAccess(m_path, "cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    FailAccess(m_path, "cannot flush");
  }
  if (::close(fd) != 0) FailAccess(m_path, "cannot close");
}

void TempFileBeside::Commit() {
  // mkstemp makes the file private; the result gets the permissions a new
  // file of this user would have.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(m_path.c_str(), 0666 & ~mask);
  if (std::rename(m_path.c_str(), m_target.c_str()) != 0) FailAccess(m_target, "cannot rename the finished file onto it");
  m_committed = true;
}

#endif

void WriteLocalFileAtomic(const std::string& path, const std::string& bytes) {
  TempFileBeside temp(path);
  temp.Write(bytes);
  temp.Commit();
}

}  // namespace oeshost
