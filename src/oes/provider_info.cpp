// What a provider is: its texts, its OES type and the protocol version.
// None of these takes a session or reports a provider error; the provider's
// answers come back directly.
#include <string>

#include "device/oes_device.h"
#include "device/operation_table.h"
#include "log/host_log.h"
#include "sealdata/seal_version.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Forward;
using oesplugin::Log;
using oesplugin::OpSpec;
namespace op = oesplugin::op;

namespace {

// A text operation and the provider call behind it; no call means the answer
// is always the empty text.
struct TextOp {
  OpSpec frameOp;
  std::string (CRF_OESPlugin::*call)();
};

constexpr TextOp kGetVersion{op::kGetVersion, &CRF_OESPlugin::GetVersion};
constexpr TextOp kGetName{op::kGetName, &CRF_OESPlugin::GetName};
constexpr TextOp kGetCompany{op::kGetCompany, &CRF_OESPlugin::GetCompany};
constexpr TextOp kGetDescription{op::kGetDescription, nullptr};
constexpr TextOp kGetWebsite{op::kGetWebsite, nullptr};
constexpr TextOp kGetDllPath{op::kGetDllPath, &CRF_OESPlugin::GetDllPath};
constexpr TextOp kGetExtend{op::kGetExtend, &CRF_OESPlugin::GetExtend};

// The OES types the host can use; every other value means none.
constexpr bool IsUsableOESType(int type) { return type >= 2 && type <= 5; }

// The provider's text as zero-terminated text: the host gets it up to the
// first zero byte.
CCA_String AskText(OESPlugin_OES& device, const TextOp& text, IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return Forward(device, text.frameOp, context, provider, nullptr, CCA_String(), [&](CallFrame& frame) {
    if (text.call == nullptr) return CCA_String();
    return oesplugin::FromText((frame.provider().*text.call)());
  });
}

}  // namespace

bool OESPlugin_OES::GetProtocolVersion(IZMApiContext*, OESPLUGIN_HANDLE, int*) {
  Log().LogDebug("OESPlugin_OES::GetProtocolVersion");
  return true;
}

int OESPlugin_OES::GetOESType(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return Forward(*this, op::kGetOESType, context, provider, nullptr, OESVERSION_NULL, [](CallFrame& frame) {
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
