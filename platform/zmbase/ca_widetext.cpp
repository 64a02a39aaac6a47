#include "ca_widetext.h"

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

#endif
