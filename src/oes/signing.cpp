// Signing and verifying proper: Sign, Verify, VerifySignatureInFile and the
// signing time.
#include "device/oes_device.h"
#include "oes/signing_steps.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Exchange;
using oesplugin::Forward;
using oesplugin::OpSpec;
using oesplugin::Reporter;

namespace {

constexpr OpSpec kSign{"OESPlugin_OES::Sign", 11, Exchange::kBefore, true};
constexpr OpSpec kVerify{"OESPlugin_OES::Verify", 12, Exchange::kAfter512, false, Reporter::kJson};
constexpr OpSpec kVerifySignatureInFile{"OESPlugin_OES::VerifySignatureInFile", 13, Exchange::kNone, false,
                                        Reporter::kJson};
constexpr OpSpec kGetSignDateTime{"OESPlugin_OES::GetSignDateTime", 14};

constexpr int kSignInputCount = 5;

}  // namespace

bool OESPlugin_OES::Sign(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                         const CCA_String* inputs, CCA_String& signedValue) {
  return Forward(*this, kSign, context, provider, session, false, [&](CallFrame& frame) {
    return SignWithRecord(frame, &CRF_OESPlugin::Sign, inputs, kSignInputCount, signedValue) == 0;
  });
}

bool OESPlugin_OES::Verify(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                           CCA_String value1, CCA_String value2, CCA_String value3, CCA_String value4,
                           CCA_String value5, CCA_String value6, CCA_String value7, CCA_String value8, bool flag) {
  return Forward(*this, kVerify, context, provider, session, false, [&](CallFrame& frame) {
    // The values are this call's own copies, so their bytes move into the
    // record; each goes to one field at most.
    CCA_String* values[] = {&value1, &value2, &value3, &value4, &value5, &value6, &value7, &value8};
    auto value = [&](int n) { return values[n - 1]->TakeBytes(); };
    return VerifyWithRecord(frame, &CRF_OESPlugin::Verify, oesplugin::kVerifyFields, value, flag) == 0;
  });
}

bool OESPlugin_OES::VerifySignatureInFile(IZMApiContext* context, OESPLUGIN_HANDLE provider,
                                          OESSESSION_HANDLE session, const unsigned char* data, int length,
                                          int value) {
  return Forward(*this, kVerifySignatureInFile, context, provider, session, false, [&](CallFrame& frame) {
    if (!frame.CheckBlock(data, length)) return false;
    const std::string bytes = oesplugin::BlockToBytes(data, length);
    return CallAndReport(frame, [&] { return frame.provider().VerifySignatureInFile(session, bytes, value); }) == 0;
  });
}

bool OESPlugin_OES::GetSignDateTime(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                    CCA_String& dateTime) {
  return oesplugin::QueryBytes(*this, kGetSignDateTime, context, provider, session, &CRF_OESPlugin::GetSignDateTime,
                               dateTime);
}
