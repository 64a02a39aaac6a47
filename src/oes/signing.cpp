// Signing and verifying proper: Sign, Verify, VerifySignatureInFile and the
// signing time.
#include "device/oes_device.h"
#include "device/operation_table.h"
#include "oes/signing_steps.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Forward;
namespace op = oesplugin::op;

namespace {

constexpr int kSignInputCount = 5;

}  // namespace

bool OESPlugin_OES::Sign(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                         const CCA_String* inputs, CCA_String& signedValue) {
  return Forward(*this, op::kSign, context, provider, session, false, [&](CallFrame& frame) {
    return SignWithRecord(frame, &CRF_OESPlugin::Sign, inputs, kSignInputCount, signedValue) == 0;
  });
}

bool OESPlugin_OES::Verify(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                           CCA_String value1, CCA_String value2, CCA_String value3, CCA_String value4,
                           CCA_String value5, CCA_String value6, CCA_String value7, CCA_String value8, bool flag) {
  return Forward(*this, op::kVerify, context, provider, session, false, [&](CallFrame& frame) {
    // The values are this call's own copies, so their bytes move into the
    // record; each goes to one field at most.
    CCA_String* values[] = {&value1, &value2, &value3, &value4, &value5, &value6, &value7, &value8};
    auto value = [&](int n) { return values[n - 1]->TakeBytes(); };
    return VerifyWithRecord(frame, &CRF_OESPlugin::Verify, oesplugin::kVerifyFields, value, flag) == 0;
  });
}

bool OESPlugin_OES::VerifySignatureInFile(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                          const unsigned char* data, int length, int value) {
  return Forward(*this, op::kVerifySignatureInFile, context, provider, session, false, [&](CallFrame& frame) {
    if (!frame.CheckBlock(data, length)) return false;
    const std::string bytes = oesplugin::BlockToBytes(data, length);
    return CallAndReport(frame, [&] { return frame.provider().VerifySignatureInFile(session, bytes, value); }) == 0;
  });
}

bool OESPlugin_OES::GetSignDateTime(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                    CCA_String& dateTime) {
  return oesplugin::QueryBytes(*this, op::kGetSignDateTime, context, provider, session, &CRF_OESPlugin::GetSignDateTime,
                               dateTime);
}
