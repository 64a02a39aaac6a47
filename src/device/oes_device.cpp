// Construction, destruction, capabilities and the function-name table of the
// device object, and the one operation that belongs to no family.
#include "device/oes_device.h"

#include "device/operation_table.h"
#include "log/host_log.h"
#include "session/call_frame.h"

using oesplugin::kFunctionTable;
using oesplugin::Log;

namespace {

static_assert(oesplugin::kFunctionEntryCount <= IZMApi_DevInterface::kCapabilityCount,
              "every entry has a capability flag");

const CCA_String& EmptyName() {
  static const CCA_String empty;
  return empty;
}

}  // namespace

OESPlugin_OES::OESPlugin_OES() : IZMApiOES_Dev(kDeviceType, ZMDocType_OFD) {
  Log().LogDebug("OESPlugin_OES::OESPlugin_OES");
  m_sessions = new oesplugin::SessionManager();
  m_functionNames.SetSize(kFunctionNameCount);
  for (const oesplugin::FunctionEntry& row : kFunctionTable) {
    if (row.name != nullptr) m_functionNames[row.entry] = row.name;
  }
  InitCapabilities();
}

OESPlugin_OES::~OESPlugin_OES() {
  // Pooled sessions belong to their providers; they are dropped, not closed.
  delete m_sessions;
  m_sessions = nullptr;
  Log().LogDebug("OESPlugin_OES::~OESPlugin_OES");
}

void OESPlugin_OES::InitCapabilities() {
  for (const oesplugin::FunctionEntry& row : kFunctionTable) {
    if (row.capability) m_capabilities[row.entry] = 1;
  }
}

const CCA_String& OESPlugin_OES::FunctionName(int entry) const {
  if (entry < 0 || entry >= m_functionNames.GetSize()) return EmptyName();
  return m_functionNames[entry];
}

bool OESPlugin_OES::CheckFuncExistEx(IZMApiContext* context, OESPLUGIN_HANDLE provider, int function) {
  return oesplugin::Forward(*this, oesplugin::op::kCheckFuncExistEx, context, provider, nullptr, false,
                            [&](oesplugin::CallFrame& frame) { return frame.provider().CheckFuncExist(function); });
}
