// SessionManager: the device object's pool of provider sessions.
//
// For every provider (keyed by its GetName, exact comparison) a PluginInfo
// holds the sessions that are open and idle, and those handed to the host.
// Two limits apply: at maxSessions pooled sessions (idle and busy over all
// providers) OpenSession refuses to open another; at maxIdleSessions idle
// sessions a returned session is closed instead of pooled, and
// AcquireSession first closes an idle session of another provider.
//
// LOCKING: the pool itself is not synchronised; every caller holds the device
// object's session lock around a whole pool operation, provider OpenSession
// and CloseSession calls included. The two limits are atomics, written by
// SetLimits without that lock and read at each check.
#pragma once

#include <atomic>
#include <list>

#include "base/ca_map.h"
#include "base/ca_string.h"
#include "host/zmapi_types.h"
#include "signwrapper/rf_oesplugin.h"

namespace oesplugin {

struct PluginInfo {
  std::list<OESSESSION_HANDLE> idle;  // open, free for reuse
  std::list<OESSESSION_HANDLE> busy;  // handed to the host
  CRF_OESPlugin* provider = nullptr;  // opened these sessions; not owned
};

class SessionManager {
 public:
  static constexpr int kDefaultMaxSessions = 51;
  static constexpr int kDefaultMaxIdleSessions = 5;

  SessionManager() = default;
  // Discards every record without closing any session with its provider.
  ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // Each operation writes `error` when it fails.
  PluginInfo* GetPluginInfo(CRF_OESPlugin* provider, CCA_String& error);
  // An idle session of the provider, else a new one (closing an idle session
  // of another provider first when the idle limit is reached).
  bool AcquireSession(CRF_OESPlugin* provider, OESSESSION_HANDLE& session, CCA_String& error);
  // A new session from the provider, within the total limit.
  bool OpenSession(CRF_OESPlugin* provider, OESSESSION_HANDLE& session, CCA_String& error);
  // Closes a pooled session with its provider; session 0 is no work.
  bool RemoveSession(CRF_OESPlugin* provider, OESSESSION_HANDLE session, CCA_String& error);
  // Closes the first non-zero idle session in pool order.
  bool RemoveIdleSession(CCA_String& error);
  // Reuses the head of a non-empty idle list: a non-zero head moves to the
  // busy list; a 0 head stays. Returns false when the list is empty.
  static bool TakeIdle(PluginInfo& info, OESSESSION_HANDLE& session);
  // Moves a busy session back to the idle list; a session that is not busy
  // is left alone.
  static void ReturnToIdle(PluginInfo& info, OESSESSION_HANDLE session);

  int TotalIdle() const;
  int TotalPooled() const;
  void SetLimits(int maxSessions, int maxIdleSessions);
  int MaxSessions() const { return m_maxSessions.load(std::memory_order_relaxed); }
  int MaxIdleSessions() const { return m_maxIdleSessions.load(std::memory_order_relaxed); }

  // Read access for diagnostics and tests: null when the provider has no
  // record.
  const PluginInfo* Find(const CCA_String& name) const;

 private:
  std::atomic<int> m_maxSessions{kDefaultMaxSessions};
  std::atomic<int> m_maxIdleSessions{kDefaultMaxIdleSessions};
  CCA_ObjMap<CCA_String, PluginInfo*> m_pool;  // records owned
};

}  // namespace oesplugin
