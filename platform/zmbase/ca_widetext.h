// Text at the system's interfaces, for the platform libraries, softoes and
// the tests (a static library of its own, zmbase_text; nothing of it is
// exported). Text is UTF-8 inside the program on every system; on Windows it
// is UTF-16 at the system's API.
#pragma once

#include <string>

// An environment variable as UTF-8 text; false when it is not set. Windows
// reads the UTF-16 environment, so a value outside the ANSI code page comes
// through as it was set.
bool CA_GetEnv(const char* name, std::string* value);
// Sets an environment variable of this process to UTF-8 text, for the C
// run-time and (on Windows) the system alike; false when it cannot be set.
bool CA_SetEnv(const char* name, const std::string& value);
// The running program's file as UTF-8 (links resolved on POSIX); empty when
// the system does not say.
std::string CA_ProgramPath();

#if defined(_WIN32)
// False for text that is not valid UTF-8 (UTF-16).
bool CA_Utf8ToWide(const std::string& utf8, std::wstring* wide);
bool CA_WideToUtf8(const std::wstring& wide, std::string* utf8);
// The UTF-16 form of a path; false when it is empty, holds a zero byte or is
// not UTF-8.
bool CA_WidePath(const std::string& path, std::wstring* wide);
// The system's text for an error code (GetLastError's), in UTF-8 and
// without the line end, followed by " (error <code>)"; `fallback` stands in
// when the system has no text for it.
std::string CA_SystemErrorText(unsigned long code, const char* fallback);
#endif
