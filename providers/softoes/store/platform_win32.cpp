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
#include <thread>

#include "ca_atomic_file.h"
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

// How long a writer waits for the store lock before giving up.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kPause = std::chrono::milliseconds(5);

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

StampResult StampFile(const std::filesystem::path& path, FileStamp* stamp, std::string* why) {
  // Attributes only, sharing everything: a writer's rename over the file is
  // never held up.
  const HANDLE handle =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return StampResult::kMissing;
    Fail(why, "cannot open " + path.u8string());
    return StampResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  const bool ok = GetFileInformationByHandle(handle, &info) &&
                  GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
  if (!ok) Fail(why, "cannot read the attributes of " + path.u8string());
  CloseHandle(handle);
  if (!ok) return StampResult::kFailed;
  // FILETIME counts 100 ns from 1601.
  constexpr std::int64_t kFrom1601 = 116444736000000000LL;
  auto nanoseconds = [](std::int64_t ticks) { return (ticks - kFrom1601) * 100; };
  stamp->device = info.dwVolumeSerialNumber;
  stamp->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp->modified = nanoseconds(basic.LastWriteTime.QuadPart);
  stamp->changed = nanoseconds(basic.ChangeTime.QuadPart);
  return StampResult::kFound;
}

// The shared writer (ca_atomic_file.h): the new file beside the target,
// flushed and moved over it with write-through.
bool WriteFileAtomic(const std::filesystem::path& file, const Bytes& bytes, std::string* why) {
  CA_AtomicWriteOptions options;
  options.privateFile = true;
  return CA_WriteFileAtomic(file.u8string(), bytes.data(), bytes.size(), options, why);
}

bool MakePrivateDirectory(const std::filesystem::path& dir, bool* created, std::string* why) {
  *created = false;
  std::error_code error;
  if (std::filesystem::is_directory(dir, error)) return true;
  *created = std::filesystem::create_directories(dir, error);
  if (error) {
    if (why != nullptr) *why = "cannot create " + dir.u8string() + ": " + error.message();
    return false;
  }
  return true;  // access as its parent folder passes it on (see the top of this file)
}

void SyncDirectory(const std::filesystem::path&) {}

std::string OthersAccess(const std::filesystem::path&) { return std::string(); }

}  // namespace platform
}  // namespace softoes
