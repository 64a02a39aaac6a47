// Signature information, raw signing, the PKCS#1 pair and the signed-value
// type.
#include <string>
#include <utility>

#include "device/oes_device.h"
#include "device/operation_table.h"
#include "oes/signing_steps.h"
#include "sealdata/seal_version.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::FieldCopy;
using oesplugin::Forward;
namespace op = oesplugin::op;

namespace {

constexpr const char* kTextNoSignedValue = "SignedValue data is NULL";
constexpr int kRawSignInputCount = 5;
constexpr int kFirstSignedValueType = 1;
constexpr int kLastSignedValueType = 10;
// Signed values of this version carry extensions the plug-in reads itself.
constexpr int kVersionWithExtensions = 4;

// {verify-record field, host input}; both flags stay false.
constexpr FieldCopy kVerifyPKCS1Fields[] = {{6, 1}, {3, 2}, {5, 3}, {7, 4}};

// {host string, provider string}. Host strings 1..13 are what GetSealInfo
// hands out; provider strings 11, 12 and 16..19 go nowhere.
constexpr FieldCopy kSignInfoCopies[] = {
    {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},   {8, 8},   {9, 9},
    {10, 10}, {11, 13}, {12, 14}, {13, 15}, {14, 20}, {15, 21}, {16, 22}, {17, 24}, {18, 23},
    {19, 25}, {20, 26}, {21, 27}, {22, 28}, {23, 29}, {24, 30}, {25, 31}, {26, 32}, {27, 33},
};
// Host strings 1..13 and 19 are left as they are.
constexpr FieldCopy kRawSignInfoCopies[] = {
    {14, 1}, {15, 2}, {16, 3},  {18, 4},  {17, 5},  {20, 6},  {21, 7},
    {22, 8}, {23, 9}, {24, 10}, {25, 11}, {26, 12}, {27, 13},
};

// Each provider string goes to one host string at most, so it can move.
template <std::size_t N, typename Record>
void MoveInto(SignatureInfo& info, const FieldCopy (&copies)[N], Record& record) {
  for (const FieldCopy& copy : copies) {
    info.String(copy.to) = oesplugin::FromBytes(std::move(record.String(copy.from)));
  }
}

const unsigned char* BytesOf(const CCA_String& s) { return reinterpret_cast<const unsigned char*>(s.Bytes().data()); }

}  // namespace

bool OESPlugin_OES::GetPKCS1Info(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                 void* value1, void* value2, void* value3) {
  return Forward(*this, op::kGetPKCS1Info, context, provider, session, false, [&](CallFrame& frame) {
    return CallAndReport(frame, [&] { return frame.provider().GetPKCS1Info(session, value1, value2, value3); }) == 0;
  });
}

bool OESPlugin_OES::GetSignInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                const CCA_String& signedValue, SignatureInfo* info) {
  return Forward(*this, op::kGetSignInfo, context, provider, session, false, [&](CallFrame& frame) {
    if (!frame.CheckOut(info)) return false;
    const std::string& bytes = oesplugin::ToBytes(signedValue);
    ProviderSignInfoRecord record;
    if (CallAndReport(frame, [&] { return frame.provider().GetSignInfo(session, bytes, record); }) != 0) return false;
    MoveInto(*info, kSignInfoCopies, record);
    // The extensions of a version-4 value are read here, not by the provider;
    // a value that cannot be read leaves the map as it was.
    const long length = signedValue.GetLength();
    if (GetOESVersionForValue(BytesOf(signedValue), length) == kVersionWithExtensions) {
      GetBMInfoForValue(BytesOf(signedValue), length, info->extensions);
    }
    return true;
  });
}

bool OESPlugin_OES::GetRawSignInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                   const CCA_String& input, SignatureInfo* info) {
  return Forward(*this, op::kGetRawSignInfo, context, provider, session, false, [&](CallFrame& frame) {
    if (!frame.CheckOut(info)) return false;
    const std::string& bytes = oesplugin::ToBytes(input);
    ProviderRawSignInfoRecord record;
    if (CallAndReport(frame, [&] { return frame.provider().GetRawSignInfo(session, bytes, record); }) != 0) {
      return false;
    }
    MoveInto(*info, kRawSignInfoCopies, record);
    return true;
  });
}

bool OESPlugin_OES::RawSign(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                            const CCA_String* inputs, CCA_String& result) {
  return Forward(*this, op::kRawSign, context, provider, session, false, [&](CallFrame& frame) {
    return SignWithRecord(frame, &CRF_OESPlugin::RawSign, inputs, kRawSignInputCount, result) == 0;
  });
}

int OESPlugin_OES::GetSignedValueType(IZMApiContext* context, OESPLUGIN_HANDLE provider, const unsigned char* data,
                                      int length) {
  return Forward(*this, op::kGetSignedValueType, context, provider, nullptr, 0, [&](CallFrame& frame) {
    if (data == nullptr || length <= 0) {
      frame.context().SetError(oesplugin::kHostFailure, kTextNoSignedValue);
      return 0;
    }
    const int type = frame.provider().GetSignedValueType(oesplugin::BlockToBytes(data, length));
    return type >= kFirstSignedValueType && type <= kLastSignedValueType ? type : 0;
  });
}

bool OESPlugin_OES::VerifyPKCS1(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                const CCA_String& input1, const CCA_String& input2, const CCA_String& input3,
                                const CCA_String& input4) {
  return Forward(*this, op::kVerifyPKCS1, context, provider, session, false, [&](CallFrame& frame) {
    const CCA_String* inputs[] = {&input1, &input2, &input3, &input4};
    auto input = [&](int n) -> const std::string& { return oesplugin::ToBytes(*inputs[n - 1]); };
    return VerifyWithRecord(frame, &CRF_OESPlugin::VerifyPKCS1, kVerifyPKCS1Fields, input, false) == 0;
  });
}
