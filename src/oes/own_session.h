// A provider session opened for one call and closed when the call ends, on
// every path (early returns and exceptions included). Used by the operations
// that get no session from the host; the session pool is not involved.
#pragma once

#include "log/host_log.h"
#include "signwrapper/rf_oesplugin.h"

namespace oesplugin {

class OwnSession {
 public:
  explicit OwnSession(CRF_OESPlugin& provider) : m_provider(provider) {
    try {
      m_provider.OpenSession(m_session);  // its result is not looked at: a session left at 0 is none
    } catch (...) {
      Close();
      throw;
    }
  }
  ~OwnSession() { Close(); }
  OwnSession(const OwnSession&) = delete;
  OwnSession& operator=(const OwnSession&) = delete;

  OESSESSION_HANDLE get() const { return m_session; }

 private:
  void Close() noexcept {
    if (m_session == nullptr) return;
    try {
      m_provider.CloseSession(m_session);
    } catch (...) {
      // The call's outcome is decided already; a failing close only leaves a trace.
      Log().LogError("%s", "CloseSession failed");
    }
    m_session = nullptr;
  }

  CRF_OESPlugin& m_provider;
  OESSESSION_HANDLE m_session = nullptr;
};

}  // namespace oesplugin
