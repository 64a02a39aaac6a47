#include "base/ca_dynlib.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "base/ca_file.h"
#if defined(_WIN32)
#include "ca_widetext.h"
#endif

namespace {

#if defined(_WIN32)

// The system's text for the thread's last error, in UTF-8, with its code.
std::string LastError(const char* fallback) { return CA_SystemErrorText(GetLastError(), fallback); }

// Some of the loader's texts keep a place for the file ("%1 is not a valid
// Win32 application."); it gets the file's name.
std::string WithFileName(std::string text, const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at + name.size())) {
    text.replace(at, 2, name);
  }
  return text;
}

// A path with a folder in it is made absolute, so that the library's own
// dependencies are looked for beside it (LOAD_WITH_ALTERED_SEARCH_PATH is
// defined for absolute paths only). A bare file name is looked for in the
// program's folder and the system's, never in the current folder or along
// PATH, where anyone could have put a DLL of that name.
HMODULE LoadWide(std::wstring path) {
  if (path.find_first_of(L"/\\") == std::wstring::npos) {
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  }
  for (wchar_t& ch : path) {
    if (ch == L'/') ch = L'\\';
  }
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return nullptr;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
  if (length == 0 || length >= size) return nullptr;
  full.resize(length);
  return LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

#else

std::string LastError(const char* fallback) {
  const char* text = dlerror();
  return text != nullptr ? text : fallback;
}

#endif

void SetText(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

CCA_DynamicLibrary::~CCA_DynamicLibrary() { Close(); }

bool CCA_DynamicLibrary::Open(const std::string& path, std::string* error) {
  Close();
#if defined(_WIN32)
  std::wstring wide;
  if (!CA_WidePath(path, &wide)) {
    SetText(error, "the path is empty, holds a zero byte or is not valid UTF-8");
    return false;
  }
  // No message boxes for missing dependencies: the caller reports the error.
  // Only this thread's mode changes, and only for the call.
  DWORD previous = 0;
  const bool quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous) != FALSE;
  HMODULE module = LoadWide(wide);
  const std::string failure = module == nullptr ? WithFileName(LastError("LoadLibrary failed"), path) : std::string();
  if (quiet) SetThreadErrorMode(previous, nullptr);
  if (module == nullptr) {
    SetText(error, failure);
    return false;
  }
  m_handle = reinterpret_cast<void*>(module);
#else
  if (!CA_IsPathText(path)) {
    SetText(error, "the path is empty or holds a zero byte");
    return false;
  }
  dlerror();  // clear an earlier error
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) {
    SetText(error, LastError("dlopen failed"));
    return false;
  }
#endif
  m_path = path;
  return true;
}

void* CCA_DynamicLibrary::Symbol(const char* name, std::string* error) const {
  if (m_handle == nullptr || name == nullptr) {
    SetText(error, "library not open");
    return nullptr;
  }
#if defined(_WIN32)
  FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(m_handle), name);
  if (address == nullptr) {
    SetText(error, LastError("symbol not found"));
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
#else
  dlerror();
  void* address = dlsym(m_handle, name);
  if (address == nullptr) SetText(error, LastError("symbol is null"));
  return address;
#endif
}

void CCA_DynamicLibrary::Close() {
  if (m_handle == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(reinterpret_cast<HMODULE>(m_handle));
#else
  dlclose(m_handle);
#endif
  m_handle = nullptr;
  m_path.clear();
}

const char* CCA_DynamicLibrary::Suffix() {
#if defined(_WIN32)
  return ".dll";
#else
  return ".so";
#endif
}
