// The atomic writer on Windows (ca_atomic_file.h). Modes are POSIX's: here
// a new file takes the access its folder passes on, and the options'
// privateFile changes nothing.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ca_atomic_file.h"
#include "ca_atomic_file_internal.h"
#include "ca_widetext.h"

namespace {

std::string LastErrorText() { return CA_SystemErrorText(GetLastError(), "failed"); }

std::string Narrow(const std::wstring& wide) {
  std::string utf8;
  CA_WideToUtf8(wide, &utf8);
  return utf8;
}

// What a path names: nothing, a regular file, or something else.
enum class Kind { kMissing, kRegular, kFolder, kLink, kDevice, kUnknown };

Kind KindOf(const std::wstring& path) {
  const HANDLE handle =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A file another program holds without sharing is a file all the same;
    // replacing it reports what stands in the way.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::kMissing : Kind::kUnknown;
  }
  Kind kind = Kind::kRegular;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    kind = Kind::kDevice;  // NUL, CON, a pipe, a serial port
  } else if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      kind = Kind::kFolder;
    } else if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
               (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT)) {
      kind = Kind::kLink;  // other reparse points (cloud files, deduplication) hold a file's data
    }
  }
  CloseHandle(handle);
  return kind;
}

std::string Refusal(const std::string& path, Kind kind) {
  if (kind == Kind::kFolder) return path + ": is a folder; cannot write a file over it";
  return path + (kind == Kind::kLink ? ": is a symbolic link" : ": is a device") +
         ", not a regular file; refusing to replace it";
}

// Moves `from` over `to` (MOVEFILE_WRITE_THROUGH returns once the move is
// on disk, which stands in for syncing the folder on POSIX). Another
// program (a virus scanner, an indexer) holding the old file open for a
// moment is waited for, up to two seconds.
bool MoveOver(const std::wstring& from, const std::wstring& to) {
  constexpr auto kWait = std::chrono::seconds(2);
  constexpr auto kPause = std::chrono::milliseconds(5);
  const auto deadline = std::chrono::steady_clock::now() + kWait;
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

void RemoveLivePath(const wchar_t* path) { DeleteFileW(path); }

// Runs on a thread of its own when the console asks the process to stop.
// The temporary files are open with FILE_SHARE_DELETE, so they go once the
// process ends; FALSE lets the next handler (the system's: ExitProcess) run.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    ca_atomic::RemoveAllLive(RemoveLivePath);
  }
  return FALSE;
}

}  // namespace

namespace ca_atomic {

bool ProcessRuns(std::uint64_t process) {
  if (process == ThisProcess()) return true;
  if (process == 0 || process > 0xFFFFFFFFu) return false;  // no process has that number
  const HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process));
  if (handle == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // denied: it runs
  const bool running = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
  CloseHandle(handle);
  return running;
}

std::uint64_t ThisProcess() { return GetCurrentProcessId(); }

}  // namespace ca_atomic

bool CA_AtomicFile::Open(const std::string& target, const CA_AtomicWriteOptions& options, std::string* why) {
  Discard();
  m_target = target;
  std::wstring wide;
  if (!CA_WidePath(target, &wide)) return Fail(why, target + ": not a valid UTF-8 path");
  if (wide.back() == L'\\' || wide.back() == L'/') return Fail(why, target + ": not a file name");

  Kind kind = KindOf(wide);
  if (kind == Kind::kLink && options.allowSpecialTarget) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::path(wide), error);
    if (error) return Fail(why, target + ": cannot follow the link: " + error.message());
    wide = resolved.wstring();
    m_target = Narrow(wide);
    kind = KindOf(wide);
    if (kind == Kind::kLink) return Fail(why, m_target + ": cannot follow the link: it names another link");
  }
  if (kind == Kind::kFolder || ((kind == Kind::kLink || kind == Kind::kDevice) && !options.allowSpecialTarget)) {
    return Fail(why, Refusal(m_target, kind));
  }
  if (kind == Kind::kDevice) {
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Fail(why, m_target + ": cannot open: " + LastErrorText());
    m_handle = handle;
    return true;
  }

  const std::size_t slash = wide.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : wide.substr(0, slash + 1);
  const std::string name = Narrow(wide.substr(folder.size()));
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::wstring temp;
    if (!CA_Utf8ToWide(ca_atomic::TempName(name, ca_atomic::ThisProcess(), ca_atomic::RandomNumber()), &temp)) break;
    temp = folder + temp;
    // FILE_SHARE_DELETE: the console handler may remove it while it is open.
    const HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      m_handle = handle;
      m_slot = ca_atomic::RegisterLive(temp.c_str(), temp.size());
      m_temp = Narrow(temp);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return Fail(why, m_target + ": cannot create a temporary file beside it: " + LastErrorText());
}

bool CA_AtomicFile::Write(const void* data, std::size_t size, std::string* why) {
  if (m_handle == nullptr) return Fail(why, m_target + ": not open for writing");
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(m_handle), bytes, chunk, &written, nullptr) || written == 0) {
      return Fail(why, m_target + ": cannot write: " + LastErrorText());
    }
    bytes += written;
    size -= written;
  }
  return true;
}

bool CA_AtomicFile::Commit(std::string* why) {
  if (m_handle == nullptr) return Fail(why, m_target + ": not open for writing");
  const HANDLE handle = static_cast<HANDLE>(m_handle);
  // A device may not flush, which is no fault.
  if (!FlushFileBuffers(handle) && !m_temp.empty()) return Fail(why, m_target + ": cannot write: " + LastErrorText());
  m_handle = nullptr;
  if (!CloseHandle(handle)) return Fail(why, m_target + ": cannot write: " + LastErrorText());
  if (m_temp.empty()) return true;  // written in place
  std::wstring target;
  std::wstring temp;
  CA_WidePath(m_target, &target);
  CA_WidePath(m_temp, &temp);
  // The target may have changed while the file was written.
  const Kind kind = KindOf(target);
  if (kind == Kind::kFolder || kind == Kind::kLink || kind == Kind::kDevice) return Fail(why, Refusal(m_target, kind));
  if (!MoveOver(temp, target)) return Fail(why, m_target + ": cannot replace it: " + LastErrorText());
  ca_atomic::UnregisterLive(m_slot);
  m_slot = -1;
  m_temp.clear();
  return true;
}

void CA_AtomicFile::Discard() {
  if (m_handle != nullptr) CloseHandle(static_cast<HANDLE>(m_handle));
  m_handle = nullptr;
  std::wstring temp;
  if (!m_temp.empty() && CA_WidePath(m_temp, &temp)) DeleteFileW(temp.c_str());
  ca_atomic::UnregisterLive(m_slot);
  m_slot = -1;
  m_temp.clear();
}

void CA_InstallTempFileCleanup() {
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(OnConsoleControl, TRUE); });
}
