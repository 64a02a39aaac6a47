// Environment variables set by tests, the same way on every system: setenv
// and unsetenv on POSIX; on Windows _wputenv_s, into the UTF-16 environment
// that the code under test reads (CA_GetEnv) and that programs a test starts
// inherit. Values are UTF-8. Windows keeps no empty variables: setting ""
// removes the variable there, which the code under test takes alike.
#pragma once

#include <cstdlib>
#include <string>

#include "ca_widetext.h"

namespace oestest {

inline void SetEnv(const char* name, const std::string& value) {
#if defined(_WIN32)
  std::wstring wideName;
  std::wstring wideValue;
  if (CA_Utf8ToWide(name, &wideName) && CA_Utf8ToWide(value, &wideValue)) {
    _wputenv_s(wideName.c_str(), wideValue.c_str());
  }
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnv(const char* name) {
#if defined(_WIN32)
  SetEnv(name, std::string());
#else
  unsetenv(name);
#endif
}

// Sets a variable for the scope and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    m_had = CA_GetEnv(name, &m_old);
    SetEnv(name, value);
  }
  ~ScopedEnv() {
    if (m_had) {
      SetEnv(m_name.c_str(), m_old);
    } else {
      UnsetEnv(m_name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  bool m_had = false;
  std::string m_old;
};

}  // namespace oestest
