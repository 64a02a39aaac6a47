#include "session/session_manager.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>

#include "plugin/host_log.h"

using oesplugin::Log;

namespace oesplugin {
namespace {

// Sessions print in upper-case hexadecimal without prefix, from their full
// pointer-sized value.
std::uintptr_t Hex(OESSESSION_HANDLE session) { return reinterpret_cast<std::uintptr_t>(session); }

CCA_String NameOf(CRF_OESPlugin* provider) { return CCA_String(provider->GetName().c_str()); }

template <typename Visit>
void ForEachRecord(const CCA_ObjMap<CCA_String, PluginInfo*>& pool, Visit&& visit) {
  for (CA_POSITION pos = pool.GetStartPosition(); pos != nullptr;) {
    CCA_String name;
    PluginInfo* info = nullptr;
    pool.GetNextAssoc(pos, name, info);
    if (info != nullptr && visit(name, *info)) return;
  }
}

}  // namespace

SessionManager::~SessionManager() {
  ForEachRecord(m_pool, [](const CCA_String&, PluginInfo& info) {
    delete &info;
    return false;
  });
  m_pool.RemoveAll();
}

PluginInfo* SessionManager::GetPluginInfo(CRF_OESPlugin* provider, CCA_String& error) {
  if (provider == nullptr) {
    error.Format("%s plugin param is null", "SessionManager::GetPluginInfo");
    return nullptr;
  }
  CCA_String name = NameOf(provider);
  PluginInfo* info = nullptr;
  if (!m_pool.Lookup(name, info) || info == nullptr) {
    error.Format("Not find %s plugin", name.c_str());
    return nullptr;
  }
  return info;
}

bool SessionManager::TakeIdle(PluginInfo& info, OESSESSION_HANDLE& session) {
  if (info.idle.empty()) return false;
  session = info.idle.front();
  if (session != nullptr) {
    info.idle.pop_front();
    info.busy.push_back(session);
  }
  return true;
}

void SessionManager::ReturnToIdle(PluginInfo& info, OESSESSION_HANDLE session) {
  auto it = std::find(info.busy.begin(), info.busy.end(), session);
  if (it == info.busy.end()) return;
  info.busy.erase(it);
  info.idle.push_back(session);
}

bool SessionManager::AcquireSession(CRF_OESPlugin* provider, OESSESSION_HANDLE& session, CCA_String& error) {
  if (provider == nullptr) {
    error = "CRF_OESPlugin param is NULL";
    return false;
  }
  PluginInfo* info = GetPluginInfo(provider, error);
  if (info == nullptr) return false;
  if (TakeIdle(*info, session)) return true;
  if (TotalIdle() >= MaxIdleSessions() && !RemoveIdleSession(error)) return false;

  provider->OpenSession(session);
  info->busy.push_back(session);
  Log().LogInfo("OES %s open session:%" PRIXPTR, provider->GetName().c_str(), Hex(session));
  return true;
}

bool SessionManager::RemoveIdleSession(CCA_String& error) {
  bool closed = false;
  ForEachRecord(m_pool, [&](const CCA_String& name, PluginInfo& info) {
    auto it = std::find_if(info.idle.begin(), info.idle.end(), [](OESSESSION_HANDLE s) { return s != nullptr; });
    if (it == info.idle.end()) return false;
    OESSESSION_HANDLE session = *it;
    info.provider->CloseSession(session);
    info.idle.erase(it);
    Log().LogInfo("%s %s close session %" PRIXPTR, "SessionManager::RemoveIdleSession", name.c_str(), Hex(session));
    closed = true;
    return true;
  });
  if (!closed) error = "Not find idle session";
  return closed;
}

bool SessionManager::OpenSession(CRF_OESPlugin* provider, OESSESSION_HANDLE& session, CCA_String& error) {
  if (TotalPooled() >= MaxSessions()) {
    error = "The number of open sessions exceeds the maximum limit";
    return false;
  }
  if (provider == nullptr) {
    error = "CRF_OESPlugin param is NULL";
    return false;
  }
  CCA_String name = NameOf(provider);
  PluginInfo*& slot = m_pool[name];
  if (slot == nullptr) {
    slot = new PluginInfo();
    slot->provider = provider;
  }
  PluginInfo& info = *slot;

  provider->OpenSession(session);
  if (session != nullptr) {
    Log().LogInfo("%s %s open session:%" PRIXPTR, "SessionManager::OpenSession", name.c_str(), Hex(session));
    info.busy.push_back(session);
  } else {
    Log().LogInfo("%s %s open a null session", "SessionManager::OpenSession", name.c_str());
    if (info.idle.empty()) info.idle.push_front(nullptr);
  }
  return true;
}

bool SessionManager::RemoveSession(CRF_OESPlugin* provider, OESSESSION_HANDLE session, CCA_String& error) {
  if (provider == nullptr) {
    error = "CRF_OESPlugin param is NULL";
    return false;
  }
  if (session == nullptr) return true;
  PluginInfo* info = GetPluginInfo(provider, error);
  if (info == nullptr) return false;

  std::list<OESSESSION_HANDLE>* list = &info->busy;
  auto it = std::find(list->begin(), list->end(), session);
  if (it == list->end()) {
    list = &info->idle;
    it = std::find(list->begin(), list->end(), session);
  }
  if (it == list->end()) {
    error.Format("Not find %" PRIXPTR " session", Hex(session));
    return false;
  }
  provider->CloseSession(session);
  list->erase(it);
  Log().LogInfo("%s %s close session %" PRIXPTR, "SessionManager::RemoveSession", provider->GetName().c_str(),
                Hex(session));
  return true;
}

int SessionManager::TotalIdle() const {
  int total = 0;
  ForEachRecord(m_pool, [&](const CCA_String&, PluginInfo& info) {
    total += static_cast<int>(info.idle.size());
    return false;
  });
  return total;
}

int SessionManager::TotalPooled() const {
  int total = 0;
  ForEachRecord(m_pool, [&](const CCA_String&, PluginInfo& info) {
    total += static_cast<int>(info.idle.size() + info.busy.size());
    return false;
  });
  return total;
}

void SessionManager::SetLimits(int maxSessions, int maxIdleSessions) {
  m_maxSessions.store(maxSessions, std::memory_order_relaxed);
  m_maxIdleSessions.store(maxIdleSessions, std::memory_order_relaxed);
}

const PluginInfo* SessionManager::Find(const CCA_String& name) const {
  const PluginInfo* const* info = m_pool.PLookup(name);
  return info != nullptr ? *info : nullptr;
}

}  // namespace oesplugin
