// Timestamps: obtaining one, taking one apart, verifying one.
#include <optional>
#include <string>

#include "device/oes_device.h"
#include "device/operation_table.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Forward;
using oesplugin::FromBytes;
using oesplugin::FromText;
using oesplugin::ToBytes;
namespace op = oesplugin::op;

namespace {

// The provider's information record for a timestamp; false (reported) when
// the provider fails.
bool FetchInfo(CallFrame& frame, const CCA_String& timeStamp, ProviderInfoRecord& record) {
  int result = frame.provider().GetTimeStampInfo(frame.session(), ToBytes(timeStamp), record);
  return result == 0 || frame.Report(result);
}

}  // namespace

bool OESPlugin_OES::GetTimeStamp(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                 const CCA_String& input, CCA_String& timeStamp) {
  return Forward(*this, op::kGetTimeStamp, context, provider, session, false, [&](CallFrame& frame) {
    std::string stamp;
    std::optional<int> result = frame.Call([&] {
      stamp.clear();
      return frame.provider().GetTimeStamp(session, ToBytes(input), stamp);
    });
    if (!result) return false;
    if (*result != 0) return frame.Report(*result);
    timeStamp = FromBytes(std::move(stamp));
    return true;
  });
}

bool OESPlugin_OES::GetTimeStampInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                     const CCA_String& timeStamp, CCA_String* info) {
  return Forward(*this, op::kGetTimeStampInfo, context, provider, session, false, [&](CallFrame& frame) {
    ProviderInfoRecord record;
    if (!frame.CheckOut(info) || !FetchInfo(frame, timeStamp, record)) return false;
    for (int field = 1; field <= 5; ++field) info[field - 1] = FromBytes(std::move(record.Field(field)));
    return true;
  });
}

bool OESPlugin_OES::GetTimeStampInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                     const CCA_String& timeStamp, CCA_String& first, CCA_String& second,
                                     CCA_String& third) {
  return Forward(*this, op::kGetTimeStampInfo, context, provider, session, false, [&](CallFrame& frame) {
    ProviderInfoRecord record;
    if (!FetchInfo(frame, timeStamp, record)) return false;
    first = FromText(std::move(record.Field(3)));
    second = FromText(std::move(record.Field(1)));
    third = FromText(std::move(record.Field(2)));
    return true;
  });
}

bool OESPlugin_OES::VerifyTimeStamp(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                    const CCA_String& first, const CCA_String& second, int flag) {
  return Forward(*this, op::kVerifyTimeStamp, context, provider, session, false, [&](CallFrame& frame) {
    const std::string& firstBytes = ToBytes(first);
    const std::string& secondBytes = ToBytes(second);
    return frame.Succeeded(
        frame.Call([&] { return frame.provider().VerifyTimeStamp(session, firstBytes, secondBytes, flag); }));
  });
}
