// CCA_DynamicLibrary: one shared library opened with the system loader
// (dlopen on POSIX, LoadLibraryW on Windows), its symbols, and the loader's
// own text for what went wrong. Paths are UTF-8 on every system.
#pragma once

#include <string>

#include "base/ca_export.h"

class ZMBASE_API CCA_DynamicLibrary {
 public:
  CCA_DynamicLibrary() = default;
  // Closes the library if it is still open.
  ~CCA_DynamicLibrary();
  CCA_DynamicLibrary(const CCA_DynamicLibrary&) = delete;
  CCA_DynamicLibrary& operator=(const CCA_DynamicLibrary&) = delete;

  // Opens the library, resolving every symbol now and keeping them out of the
  // global namespace (RTLD_NOW | RTLD_LOCAL). Closes what was open before.
  // False with `error` set to the loader's text when it cannot be opened.
  // On Windows a path with a folder in it is made absolute, and the library's
  // own DLLs are then looked for beside it first; a bare name is looked for
  // beside the program and in the system folders only (not in the current
  // folder, not along PATH).
  bool Open(const std::string& path, std::string* error);
  // The address of an exported symbol, or null; `error` gets the loader's text
  // when it is not found.
  void* Symbol(const char* name, std::string* error = nullptr) const;
  void Close();
  bool IsOpen() const { return m_handle != nullptr; }
  const std::string& Path() const { return m_path; }

  // The file name suffix of shared libraries on this system: ".so" or ".dll".
  static const char* Suffix();

 private:
  void* m_handle = nullptr;
  std::string m_path;
};
