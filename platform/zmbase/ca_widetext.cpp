#include "ca_widetext.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>

#include "base/ca_file.h"

bool CA_Utf8ToWide(const std::string& utf8, std::wstring* wide) {
  wide->clear();
  if (utf8.empty()) return true;
  const int size = static_cast<int>(utf8.size());
  const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (count <= 0) return false;
  wide->resize(static_cast<size_t>(count));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, &(*wide)[0], count) == count;
}

bool CA_WideToUtf8(const std::wstring& wide, std::string* utf8) {
  utf8->clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  const int count = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return false;
  utf8->resize(static_cast<size_t>(count));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, &(*utf8)[0], count, nullptr, nullptr) ==
         count;
}

bool CA_WidePath(const std::string& path, std::wstring* wide) {
  return CA_IsPathText(path) && CA_Utf8ToWide(path, wide);
}

std::string CA_SystemErrorText(unsigned long code, const char* fallback) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr && !CA_WideToUtf8(std::wstring(text, length), &message)) message.clear();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = fallback;
  return message + " (error " + std::to_string(code) + ")";
}

bool CA_GetEnv(const char* name, std::string* value) {
  value->clear();
  std::wstring wideName;
  if (name == nullptr || !CA_Utf8ToWide(name, &wideName)) return false;
  const wchar_t* wide = _wgetenv(wideName.c_str());
  return wide != nullptr && CA_WideToUtf8(wide, value);
}

bool CA_SetEnv(const char* name, const std::string& value) {
  std::wstring wideName;
  std::wstring wideValue;
  if (name == nullptr || !CA_Utf8ToWide(name, &wideName) || !CA_Utf8ToWide(value, &wideValue)) return false;
  // _wputenv_s changes the run-time's copies and the process's own block.
  return _wputenv_s(wideName.c_str(), wideValue.c_str()) == 0;
}

std::string CA_ProgramPath() {
  std::wstring wide(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, &wide[0], static_cast<DWORD>(wide.size()));
  wide.resize(length);
  std::string path;
  return length > 0 && CA_WideToUtf8(wide, &path) ? path : std::string();
}

#else

#include <unistd.h>

bool CA_GetEnv(const char* name, std::string* value) {
  value->clear();
  const char* text = name != nullptr ? std::getenv(name) : nullptr;
  if (text == nullptr) return false;
  *value = text;
  return true;
}

bool CA_SetEnv(const char* name, const std::string& value) {
  return name != nullptr && ::setenv(name, value.c_str(), 1) == 0;
}

std::string CA_ProgramPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  return length > 0 && static_cast<size_t>(length) < sizeof path ? std::string(path, static_cast<size_t>(length))
                                                                 : std::string();
}

#endif
