// Pieces shared by the signing, verifying, digest and signature-information
// operations: the provider call with its report, byte outputs, and the sign
// and verify records the providers take.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "base/ca_string.h"
#include "device/oes_device.h"
#include "session/call_frame.h"
#include "session/string_convert.h"
#include "signwrapper/rf_records.h"

namespace oesplugin {

// One numbered member filled from another; both numbers count from 1.
struct FieldCopy {
  int to;
  int from;
};

// Runs the provider call with the operation's optional steps and reports a
// non-zero result the operation's way. Empty when the login retry failed.
template <typename ProviderCall>
std::optional<int> CallAndReport(CallFrame& frame, ProviderCall&& call) {
  std::optional<int> result = frame.Call(std::forward<ProviderCall>(call));
  if (result) frame.ReturnCode(*result);
  return result;
}

// A provider call that fills one byte string (`call` takes it); the bytes
// reach `out` by their full length, and only on success. A repeated call
// gets the same string, emptied first, so nothing a failed first answer
// wrote can reach the host.
template <typename ProviderCall>
std::optional<int> CallForBytes(CallFrame& frame, CCA_String& out, ProviderCall&& call) {
  std::string bytes;
  std::optional<int> result = CallAndReport(frame, [&] {
    bytes.clear();
    return call(bytes);
  });
  if (result == 0) out = FromBytes(std::move(bytes));
  return result;
}

// A whole operation that asks the provider for one byte string and nothing
// else (sign method, digest method, signing time).
using BytesQuery = int (CRF_OESPlugin::*)(OESSESSION_HANDLE, std::string&);
inline bool QueryBytes(OESPlugin_OES& device, const OpSpec& spec, IZMApiContext* context, OESPLUGIN_HANDLE provider,
                       OESSESSION_HANDLE session, BytesQuery query, CCA_String& out) {
  return Forward(device, spec, context, provider, session, false, [&](CallFrame& frame) {
    return CallForBytes(frame, out, [&](std::string& bytes) { return (frame.provider().*query)(session, bytes); }) == 0;
  });
}

// Sign, RawSign and SignBM: host inputs 1..count (consecutive strings) fill
// sign-record fields 1..count by full length, the rest stay empty; the signed
// value reaches `out` only on success. Empty when the inputs are missing
// (refused as a parameter error) or the login retry failed.
using SignCall = int (CRF_OESPlugin::*)(OESSESSION_HANDLE, ProviderSignRecord&, std::string&);
inline std::optional<int> SignWithRecord(CallFrame& frame, SignCall call, const CCA_String* inputs, int count,
                                         CCA_String& out) {
  if (!frame.CheckOut(inputs)) return std::nullopt;
  ProviderSignRecord record;
  for (int n = 1; n <= count; ++n) record.Field(n) = ToBytes(inputs[n - 1]);
  return CallForBytes(frame, out,
                      [&](std::string& value) { return (frame.provider().*call)(frame.session(), record, value); });
}

// Where Verify's host values go in the verify record; VerifyBM adds value 8.
// Values 1 and 8 (for Verify) are accepted and never passed on.
constexpr FieldCopy kVerifyFields[] = {{1, 3}, {2, 4}, {3, 5}, {4, 7}, {5, 6}, {6, 2}};
constexpr FieldCopy kVerifyBMFields[] = {{1, 3}, {2, 4}, {3, 5}, {4, 7}, {5, 6}, {6, 2}, {8, 8}};

// Verify, VerifyBM and VerifyPKCS1: fills a verify record from `fields`,
// `value(n)` giving the bytes of host input n (a copy, or the bytes
// themselves where the operation owns its inputs), sets the first flag (the
// second stays false) and runs the provider call. Every string goes by its
// full length.
using VerifyCall = int (CRF_OESPlugin::*)(OESSESSION_HANDLE, ProviderVerifyRecord&);
template <std::size_t N, typename Value>
std::optional<int> VerifyWithRecord(CallFrame& frame, VerifyCall call, const FieldCopy (&fields)[N], Value&& value,
                                    bool firstFlag) {
  ProviderVerifyRecord record;
  for (const FieldCopy& field : fields) record.Field(field.to) = value(field.from);
  record.firstFlag = firstFlag;
  return CallAndReport(frame, [&] { return (frame.provider().*call)(frame.session(), record); });
}

}  // namespace oesplugin
