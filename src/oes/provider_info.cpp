// What a provider is: its texts, its OES type and the protocol version.
// None of these takes a session or reports a provider error; the provider's
// answers come back directly.
#include <string>

#include "device/oes_device.h"
#include "plugin/host_log.h"
#include "sealdata/seal_version.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Forward;
using oesplugin::Log;
using oesplugin::OpSpec;

namespace {

// A text operation and the provider call behind it; no call means the answer
// is always the empty text.
struct TextOp {
  OpSpec frameOp;
  std::string (CRF_OESPlugin::*call)();
};

constexpr TextOp kGetVersion{{"OESPlugin_OES::GetVersion", 37}, &CRF_OESPlugin::GetVersion};
constexpr TextOp kGetName{{"OESPlugin_OES::GetName", 38}, &CRF_OESPlugin::GetName};
constexpr TextOp kGetCompany{{"OESPlugin_OES::GetCompany", 39}, &CRF_OESPlugin::GetCompany};
constexpr TextOp kGetDescription{{"OESPlugin_OES::GetDescription", 40}, nullptr};
constexpr TextOp kGetWebsite{{"OESPlugin_OES::GetWebsite", 41}, nullptr};
constexpr TextOp kGetDllPath{{"OESPlugin_OES::GetDllPath", 42}, &CRF_OESPlugin::GetDllPath};
constexpr TextOp kGetExtend{{"OESPlugin_OES::GetExtend", 43}, &CRF_OESPlugin::GetExtend};

constexpr OpSpec kGetOESType{"OESPlugin_OES::GetOESType", 35};

// The OES types the host can use; every other value means none.
constexpr bool IsUsableOESType(int type) { return type >= 2 && type <= 5; }

// The provider's text as zero-terminated text: the host gets it up to the
// first zero byte.
CCA_String AskText(OESPlugin_OES& device, const TextOp& op, IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return Forward(device, op.frameOp, context, provider, nullptr, CCA_String(), [&](CallFrame& frame) {
    if (op.call == nullptr) return CCA_String();
    return oesplugin::FromText((frame.provider().*op.call)());
  });
}

}  // namespace

bool OESPlugin_OES::GetProtocolVersion(IZMApiContext*, OESPLUGIN_HANDLE, int*) {
  Log().LogDebug("OESPlugin_OES::GetProtocolVersion");
  return true;
}

int OESPlugin_OES::GetOESType(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return Forward(*this, kGetOESType, context, provider, nullptr, OESVERSION_NULL, [](CallFrame& frame) {
    const int type = frame.provider().GetOESType();
    return IsUsableOESType(type) ? type : OESVERSION_NULL;
  });
}

CCA_String OESPlugin_OES::GetVersion(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return AskText(*this, kGetVersion, context, provider);
}

CCA_String OESPlugin_OES::GetName(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return AskText(*this, kGetName, context, provider);
}

CCA_String OESPlugin_OES::GetCompany(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return AskText(*this, kGetCompany, context, provider);
}

CCA_String OESPlugin_OES::GetDescription(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return AskText(*this, kGetDescription, context, provider);
}

CCA_String OESPlugin_OES::GetWebsite(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return AskText(*this, kGetWebsite, context, provider);
}

CCA_String OESPlugin_OES::GetDllPath(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return AskText(*this, kGetDllPath, context, provider);
}

CCA_String OESPlugin_OES::GetExtend(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return AskText(*this, kGetExtend, context, provider);
}
