#include "base/ca_dynlib.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                  nullptr, 0);
  if (count <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &wide[0], count);
  return wide;
}

std::string LastError(const char* fallback) {
  DWORD code = GetLastError();
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    message.assign(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
      message.pop_back();
    }
  }
  if (text != nullptr) LocalFree(text);
  if (message.empty()) message = fallback;
  return message + " (error " + std::to_string(code) + ")";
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
  std::wstring wide = Widen(path);
  if (wide.empty()) {
    SetText(error, "the path is empty or not valid UTF-8");
    return false;
  }
  // No message boxes for missing dependencies: the caller reports the error.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  std::string failure = module == nullptr ? LastError("LoadLibrary failed") : std::string();
  SetErrorMode(previous);
  if (module == nullptr) {
    SetText(error, failure);
    return false;
  }
  m_handle = reinterpret_cast<void*>(module);
#else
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
