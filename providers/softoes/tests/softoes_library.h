// The softoes component as a host opens it: the shared library loaded once
// for the whole test program with CCA_DynamicLibrary, its functions called
// through the interface's PFN_* types (OES(name)).
#pragma once

#include <string>

#include "base/ca_dynlib.h"
#include "oes/oes_api.h"

namespace softoes_test {

class Component {
 public:
  static Component& Get() {
    static Component* component = new Component();
    return *component;
  }
  template <typename F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(m_library.Symbol(name));
  }
  bool IsOpen() const { return m_library.IsOpen(); }
  const std::string& Error() const { return m_error; }

 private:
  Component() { m_library.Open(SOFTOES_LIBRARY_PATH, &m_error); }
  CCA_DynamicLibrary m_library;
  std::string m_error;
};

}  // namespace softoes_test

#define OES(name) ::softoes_test::Component::Get().Fn<PFN_##name>(#name)
