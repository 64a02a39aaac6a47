#include <windows.h>

#include <chrono>
#include <random>
#include <thread>

#include "ca_replace_file.h"

bool CA_CreateFileBeside(const std::wstring& target, std::wstring* temp, void** handle) {
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring dir = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    *temp = dir + L"." + name + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(random());
    const HANDLE file = CreateFileW(temp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      *handle = file;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  temp->clear();
  return false;
}

bool CA_WriteAllFlushed(void* handle, const void* data, std::size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle), bytes, chunk, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return FlushFileBuffers(static_cast<HANDLE>(handle)) != 0;
}

bool CA_ReplaceFile(const std::wstring& from, const std::wstring& to) {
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
