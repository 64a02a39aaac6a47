// The host's session operations over the device object's pool.
#include <exception>

#include "device/oes_device.h"
#include "device/operation_table.h"
#include "log/host_log.h"
#include "session/call_frame.h"
#include "session/error_codes.h"

using oesplugin::Log;
using oesplugin::PluginInfo;
namespace op = oesplugin::op;

OESSESSION_HANDLE OESPlugin_OES::OpenOESSession(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return oesplugin::Forward(*this, op::kOpenOESSession, context, provider, nullptr, OESSESSION_HANDLE(nullptr),
                            [&](oesplugin::CallFrame& frame) -> OESSESSION_HANDLE {
                              CCA_MutexLock lock(m_sessionLock);
                              OESSESSION_HANDLE session = nullptr;
                              CCA_String error;
                              if (!m_sessions->AcquireSession(&frame.provider(), session, error) &&
                                  !m_sessions->OpenSession(&frame.provider(), session, error)) {
                                frame.context().SetError(oesplugin::kHostFailure, error.c_str());
                                return nullptr;
                              }
                              return session;
                            });
}

bool OESPlugin_OES::GetOESSession(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE& session) {
  try {
    if (context == nullptr) {
      Log().LogError("IZMApiContext is NULL");
      return false;
    }
    CCA_MutexLock lock(m_sessionLock);
    if (provider == nullptr) {
      context->SetError(oesplugin::kHostFailure, oesplugin::kTextHandleIsNull);
      return false;
    }
    CRF_OESPlugin* plugin = static_cast<CRF_OESPlugin*>(provider);
    CCA_String error;
    PluginInfo* info = m_sessions->GetPluginInfo(plugin, error);
    if (info != nullptr && m_sessions->TakeIdle(*info, session)) return true;
    if (!m_sessions->OpenSession(plugin, session, error)) {
      context->SetError(oesplugin::kHostFailure, error.c_str());
      return false;
    }
    return true;
  } catch (...) {
    oesplugin::ReportException(context, std::current_exception());
    return false;
  }
}

bool OESPlugin_OES::CloseOESSession(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                    ZMSharedPtr<ZMJson> options) {
  return oesplugin::Forward(*this, op::kCloseOESSession, context, provider, session, false,
                            [&](oesplugin::CallFrame& frame) {
                              CCA_MutexLock lock(m_sessionLock);
                              CRF_OESPlugin* plugin = &frame.provider();
                              CCA_String error;  // failures here are not reported to the host
                              if (options && options->GetBool("IsRemove", false)) {
                                m_sessions->RemoveSession(plugin, session, error);
                              } else if (session != nullptr) {
                                if (m_sessions->TotalIdle() < m_sessions->MaxIdleSessions()) {
                                  PluginInfo* info = m_sessions->GetPluginInfo(plugin, error);
                                  if (info != nullptr) m_sessions->ReturnToIdle(*info, session);
                                } else {
                                  m_sessions->RemoveSession(plugin, session, error);
                                }
                              }
                              return true;
                            });
}

void OESPlugin_OES::SetSessionManagerConf(IZMApiContext*, int maxSessions, int maxIdleSessions, ZMSharedPtr<ZMJson>) {
  m_sessions->SetLimits(maxSessions, maxIdleSessions);
}
