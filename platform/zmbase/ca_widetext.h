// UTF-8 and UTF-16 for the base library's calls into the Windows API. Inside
// the library only: nothing else needs them.
#pragma once

#if defined(_WIN32)
#include <string>

// False for text that is not valid UTF-8 (UTF-16).
bool CA_Utf8ToWide(const std::string& utf8, std::wstring* wide);
bool CA_WideToUtf8(const std::wstring& wide, std::string* utf8);
// The UTF-16 form of a path; false when it is empty, holds a zero byte or is
// not UTF-8.
bool CA_WidePath(const std::string& path, std::wstring* wide);
#endif
