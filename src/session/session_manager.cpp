#include "session/session_manager.h"

#include <cinttypes>
#include <cstdint>

#include "log/host_log.h"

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
  m_byProvider.RemoveAll();
}

PluginInfo* SessionManager::RecordNamed(const CCA_String& name) const {
  PluginInfo* info = nullptr;
  return m_pool.Lookup(name, info) ? info : nullptr;
}

PluginInfo* SessionManager::FindPluginInfo(CRF_OESPlugin* provider, CCA_String& error) {
  if (provider == nullptr) {
    error.Format("%s plugin param is null", "SessionManager::GetPluginInfo");
    return nullptr;
  }
  CCA_String name;
  PluginInfo* info = RecordOf(provider, name);
  if (info == nullptr) error.Format("Not find %s plugin", name.c_str());
  return info;
}

PluginInfo* SessionManager::RecordOf(CRF_OESPlugin* provider, CCA_String& name) {
  if (provider == m_lastProvider) return m_lastRecord;
  PluginInfo* const* known = m_byProvider.PLookup(provider);
  if (known != nullptr) {
    m_lastProvider = provider;
    m_lastRecord = *known;
    return *known;
  }
  // First look-up through this pointer: by name, as the pool is keyed. A
  // provider's name never changes, so the pointer then stands for it.
  name = NameOf(provider);
  PluginInfo* info = RecordNamed(name);
  if (info != nullptr) m_byProvider[provider] = info;
  return info;
}

void SessionManager::AddBusy(PluginInfo& info, OESSESSION_HANDLE session) {
  info.busy.insert(session);
  ++m_busy;
}

bool SessionManager::RemoveBusy(PluginInfo& info, OESSESSION_HANDLE session) {
  if (!info.busy.erase_one(session)) return false;
  --m_busy;
  return true;
}

void SessionManager::AddIdle(PluginInfo& info, OESSESSION_HANDLE session) {
  info.idle.push_back(session);
  ++m_idle;
}

void SessionManager::RemoveIdleAt(PluginInfo& info, std::size_t at) {
  info.idle.EraseAt(at);
  --m_idle;
}

bool SessionManager::TakeIdle(PluginInfo& info, OESSESSION_HANDLE& session) {
  if (info.idle.empty()) return false;
  session = info.idle.front();
  if (session != nullptr) {
    RemoveIdleAt(info, 0);
    AddBusy(info, session);
  }
  return true;
}

void SessionManager::ReturnToIdle(PluginInfo& info, OESSESSION_HANDLE session) {
  if (RemoveBusy(info, session)) AddIdle(info, session);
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
  AddBusy(*info, session);
  Log().LogInfo("OES %s open session:%" PRIXPTR, info->name.c_str(), Hex(session));
  return true;
}

bool SessionManager::RemoveIdleSession(CCA_String& error) {
  bool closed = false;
  ForEachRecord(m_pool, [&](const CCA_String& name, PluginInfo& info) {
    const std::size_t at = info.idle.FindOpen();
    if (at == info.idle.size()) return false;
    OESSESSION_HANDLE session = info.idle.At(at);
    info.provider->CloseSession(session);
    RemoveIdleAt(info, at);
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
  CCA_String name;
  PluginInfo* info = RecordOf(provider, name);
  if (info == nullptr) {
    info = new PluginInfo();
    info->provider = provider;
    info->name = name;
    m_pool[name] = info;
    m_byProvider[provider] = info;
  }

  provider->OpenSession(session);
  if (session != nullptr) {
    Log().LogInfo("%s %s open session:%" PRIXPTR, "SessionManager::OpenSession", info->name.c_str(), Hex(session));
    AddBusy(*info, session);
  } else {
    Log().LogInfo("%s %s open a null session", "SessionManager::OpenSession", info->name.c_str());
    if (info->idle.empty()) {
      info->idle.push_front(nullptr);
      ++m_idle;
    }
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

  // Busy first, then idle.
  const bool busy = info->busy.contains(session);
  const std::size_t idleAt = busy ? 0 : info->idle.Find(session);
  if (!busy && idleAt == info->idle.size()) {
    error.Format("Not find %" PRIXPTR " session", Hex(session));
    return false;
  }
  provider->CloseSession(session);
  if (busy) {
    RemoveBusy(*info, session);
  } else {
    RemoveIdleAt(*info, idleAt);
  }
  Log().LogInfo("%s %s close session %" PRIXPTR, "SessionManager::RemoveSession", info->name.c_str(), Hex(session));
  return true;
}

void SessionManager::SetLimits(int maxSessions, int maxIdleSessions) {
  m_maxSessions.store(maxSessions, std::memory_order_relaxed);
  m_maxIdleSessions.store(maxIdleSessions, std::memory_order_relaxed);
}

const PluginInfo* SessionManager::Find(const CCA_String& name) const { return RecordNamed(name); }

}  // namespace oesplugin
