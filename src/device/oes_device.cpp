// Construction, destruction, capabilities and the function-name table of the
// device object, and the one operation that belongs to no family.
#include "device/oes_device.h"

#include "device/function_names.h"
#include "plugin/host_log.h"
#include "session/call_frame.h"

using oesplugin::Log;

namespace {

// Capability entries the device object sets (inclusive ranges).
constexpr int kCapabilityRanges[][2] = {{1, 21}, {23, 23}, {25, 34}, {36, 57}, {63, 70}};

const CCA_String& EmptyName() {
  static const CCA_String empty;
  return empty;
}

}  // namespace

OESPlugin_OES::OESPlugin_OES() : IZMApiOES_Dev(kDeviceType, ZMDocType_OFD) {
  Log().LogDebug("OESPlugin_OES::OESPlugin_OES");
  m_sessions = new oesplugin::SessionManager();
  m_functionNames.SetSize(kFunctionNameCount);
  for (int entry = 0; entry < kFunctionNameCount; ++entry) {
    if (oesplugin::kFunctionNames[entry] != nullptr) m_functionNames[entry] = oesplugin::kFunctionNames[entry];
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
  for (const auto& range : kCapabilityRanges) {
    for (int index = range[0]; index <= range[1]; ++index) m_capabilities[index] = 1;
  }
}

const CCA_String& OESPlugin_OES::FunctionName(int entry) const {
  if (entry < 0 || entry >= m_functionNames.GetSize()) return EmptyName();
  return m_functionNames[entry];
}

bool OESPlugin_OES::CheckFuncExistEx(IZMApiContext* context, OESPLUGIN_HANDLE provider, int function) {
  static constexpr oesplugin::OpSpec kSpec{"OESPlugin_OES::CheckFuncExistEx", 50};
  return oesplugin::Forward(*this, kSpec, context, provider, nullptr, false,
                            [&](oesplugin::CallFrame& frame) { return frame.provider().CheckFuncExist(function); });
}
