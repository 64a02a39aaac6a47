#include "base/ca_file.h"

#include <cerrno>
#include <memory>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "ca_widetext.h"
#endif

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

#if defined(_WIN32)

namespace {

// errno for a failed file call of the system, as the C run-time sets it for
// its own, so that callers report strerror(errno) as they do on POSIX.
void SetErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    default:
      errno = EIO;
  }
}

}  // namespace

std::FILE* CA_OpenAppend(const std::string& path) {
  std::wstring wide;
  if (!CA_WidePath(path, &wide)) {
    errno = EINVAL;
    return nullptr;
  }
  // FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at
  // the end, as O_APPEND does. Sharing for deletion lets the file be renamed
  // or removed while it is open.
  HANDLE handle = CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
  if (descriptor == -1) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "ab");
  if (file == nullptr) _close(descriptor);  // closes the handle with it
  return file;
}

namespace {

std::FILE* OpenForReading(const std::string& path) {
  std::wstring wide;
  return CA_WidePath(path, &wide) ? _wfopen(wide.c_str(), L"rb") : nullptr;
}

}  // namespace

#else

std::FILE* CA_OpenAppend(const std::string& path) {
  if (!CA_IsPathText(path)) {
    errno = EINVAL;
    return nullptr;
  }
  return std::fopen(path.c_str(), "ab");
}

namespace {

std::FILE* OpenForReading(const std::string& path) {
  return CA_IsPathText(path) ? std::fopen(path.c_str(), "rb") : nullptr;
}

}  // namespace

#endif

bool CA_ReadFile(const std::string& path, std::string* content) {
  content->clear();
  std::unique_ptr<std::FILE, FileCloser> file(OpenForReading(path));
  if (file == nullptr) return false;
  char buffer[16384];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content->append(buffer, count);
  if (std::ferror(file.get()) != 0) {
    content->clear();
    return false;
  }
  return true;
}
