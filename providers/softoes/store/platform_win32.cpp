// The store's system calls on Windows.
//
// Access: the store's folders get no access control list of their own; they
// inherit what their parent folder passes on. The default store lies in the
// user's profile (%LOCALAPPDATA%\softoes), whose list grants access to the
// user, the system and the administrators only, which is what the owner-only
// modes give on POSIX. A store put elsewhere (SOFTOES_DIR, --store) is as
// private as the folder it is put in.
#include <windows.h>

#include <chrono>
#include <random>
#include <thread>

#include "ca_widetext.h"
#include "platform.h"

namespace softoes {
namespace platform {

namespace {

// `what` with the system's text for the last error.
bool Fail(std::string* why, const std::string& what) {
  if (why != nullptr) *why = what + ": " + CA_SystemErrorText(GetLastError(), "failed");
  return false;
}

bool WriteAll(HANDLE file, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// How long a writer waits for the store lock before giving up, and how long
// a replace waits for another program (a virus scanner, an indexer) that
// holds the old file open for a moment.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kReplaceWait = std::chrono::seconds(2);
constexpr auto kPause = std::chrono::milliseconds(5);

// MOVEFILE_WRITE_THROUGH returns only once the move is on disk, which stands
// in for syncing the directory on POSIX.
bool Replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  const auto deadline = std::chrono::steady_clock::now() + kReplaceWait;
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kPause);
    SetLastError(error);
  }
}

}  // namespace

FileLock::~FileLock() {
  if (m_handle != nullptr) CloseHandle(static_cast<HANDLE>(m_handle));  // closing releases the lock
}

bool FileLock::Acquire(const std::filesystem::path& file, bool exclusive, std::string* why) {
  const HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(why, "cannot open " + file.u8string());
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
  for (;;) {
    OVERLAPPED whole{};  // the lock covers the file from offset 0 on, as far as a file can reach
    if (LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
      m_handle = handle;
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPause);
  }
  Fail(why, "cannot lock " + file.u8string());
  CloseHandle(handle);
  return false;
}

bool WriteFileAtomic(const std::filesystem::path& file, const Bytes& bytes, std::string* why) {
  std::random_device random;
  std::filesystem::path name = ".";
  name += file.filename();
  name += ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random());
  const std::filesystem::path temp = file.parent_path() / name;
  const HANDLE handle =
      CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(why, "cannot create " + temp.u8string());
  bool written = WriteAll(handle, bytes.data(), bytes.size()) && FlushFileBuffers(handle);
  DWORD error = written ? ERROR_SUCCESS : GetLastError();
  if (!CloseHandle(handle) && written) {
    written = false;
    error = GetLastError();
  }
  if (!written) {
    DeleteFileW(temp.c_str());
    SetLastError(error);
    return Fail(why, "cannot write " + temp.u8string());
  }
  if (!Replace(temp, file)) {
    error = GetLastError();
    DeleteFileW(temp.c_str());
    SetLastError(error);
    return Fail(why, "cannot rename " + temp.u8string());
  }
  return true;
}

bool MakePrivateDirectory(const std::filesystem::path& dir, std::string* why) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    if (why != nullptr) *why = "cannot create " + dir.u8string() + ": " + error.message();
    return false;
  }
  return true;  // access as its parent folder passes it on (see the top of this file)
}

}  // namespace platform
}  // namespace softoes
