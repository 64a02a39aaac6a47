// SessionManager: the device object's pool of provider sessions.
//
// For every provider (keyed by its GetName, exact comparison) a PluginInfo
// holds the sessions that are open and idle, and those handed to the host.
// Two limits apply: at maxSessions pooled sessions (idle and busy over all
// providers) OpenSession refuses to open another; at maxIdleSessions idle
// sessions a returned session is closed instead of pooled, and
// AcquireSession first closes an idle session of another provider.
//
// Costs: a provider's record is found from the provider pointer once that
// provider has been seen (the name is asked for only on the first look-up,
// since a provider's name never changes); the totals are counts kept beside
// the lists; a busy session is found in constant time (BusySessions). An
// open and close on a warm pool allocates nothing.
//
// LOCKING: the pool itself is not synchronised; every caller holds the device
// object's session lock around a whole pool operation, provider OpenSession
// and CloseSession calls included. That lock guards m_pool, m_byProvider,
// m_idle, m_busy and every record. The two limits are atomics, written by
// SetLimits without that lock and read at each check.
#pragma once

#include <atomic>

#include "base/ca_map.h"
#include "base/ca_string.h"
#include "host/zmapi_types.h"
#include "session/session_lists.h"
#include "signwrapper/rf_oesplugin.h"

namespace oesplugin {

struct PluginInfo {
  IdleSessions idle;                  // open, free for reuse
  BusySessions busy;                  // handed to the host
  CRF_OESPlugin* provider = nullptr;  // opened these sessions; not owned
  CCA_String name;                    // the provider's name, the record's key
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
  PluginInfo* GetPluginInfo(CRF_OESPlugin* provider, CCA_String& error) {
    if (provider != nullptr && provider == m_lastProvider) return m_lastRecord;
    return FindPluginInfo(provider, error);
  }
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
  bool TakeIdle(PluginInfo& info, OESSESSION_HANDLE& session);
  // Moves a busy session back to the idle list; a session that is not busy
  // is left alone.
  void ReturnToIdle(PluginInfo& info, OESSESSION_HANDLE session);

  int TotalIdle() const { return m_idle; }
  int TotalPooled() const { return m_idle + m_busy; }
  void SetLimits(int maxSessions, int maxIdleSessions);
  int MaxSessions() const { return m_maxSessions.load(std::memory_order_relaxed); }
  int MaxIdleSessions() const { return m_maxIdleSessions.load(std::memory_order_relaxed); }

  // Read access for diagnostics and tests: null when the provider has no
  // record.
  const PluginInfo* Find(const CCA_String& name) const;

 private:
  // The list changes, each keeping the totals.
  void AddBusy(PluginInfo& info, OESSESSION_HANDLE session);
  bool RemoveBusy(PluginInfo& info, OESSESSION_HANDLE session);
  void AddIdle(PluginInfo& info, OESSESSION_HANDLE session);
  void RemoveIdleAt(PluginInfo& info, std::size_t at);
  PluginInfo* FindPluginInfo(CRF_OESPlugin* provider, CCA_String& error);
  // The record of that name, or null.
  PluginInfo* RecordNamed(const CCA_String& name) const;
  // The provider's record through its pointer, else through its name (then
  // `name` holds it and the pointer is remembered); null when there is none.
  PluginInfo* RecordOf(CRF_OESPlugin* provider, CCA_String& name);

  std::atomic<int> m_maxSessions{kDefaultMaxSessions};
  std::atomic<int> m_maxIdleSessions{kDefaultMaxIdleSessions};
  CCA_ObjMap<CCA_String, PluginInfo*> m_pool;            // records owned; its order is the pool order
  CCA_ObjMap<const void*, PluginInfo*> m_byProvider;     // provider pointer -> its record
  const CRF_OESPlugin* m_lastProvider = nullptr;         // the last look-up through m_byProvider,
  PluginInfo* m_lastRecord = nullptr;                    // which a host mostly repeats
  int m_idle = 0;                                        // entries of every idle list
  int m_busy = 0;                                        // entries of every busy list
};

}  // namespace oesplugin
