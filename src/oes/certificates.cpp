// The provider's certificate list and single certificates.
#include <optional>
#include <string>

#include "device/oes_device.h"
#include "device/operation_table.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Forward;
namespace op = oesplugin::op;

bool OESPlugin_OES::GetCertList(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                StringPairArray& list) {
  return Forward(*this, op::kGetCertList, context, provider, session, false, [&](CallFrame& frame) {
    // A provider without an OES type cannot answer; nothing else is tried.
    if (frame.provider().GetOESType() == 0) {
      frame.context().SetErrorFormat(oesplugin::kHostFailure, "OES Type is OESVERSION_NULL");
      return false;
    }
    ProviderCertList entries;
    std::optional<int> result = frame.Call([&] {
      entries.clear();  // a failed first answer leaves nothing behind
      return frame.provider().GetCertList(session, entries);
    });
    if (!result) return false;
    if (*result != 0) return frame.Report(*result);
    for (auto& entry : entries) {
      if (entry.first.empty() || entry.second.empty()) continue;
      // An entry the array cannot take is dropped.
      list.Add(StringPair{oesplugin::FromText(std::move(entry.first)), oesplugin::FromText(std::move(entry.second))});
    }
    return true;
  });
}

bool OESPlugin_OES::GetCert(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                            const CCA_String& request, CCA_String& cert) {
  return Forward(*this, op::kGetCert, context, provider, session, false, [&](CallFrame& frame) {
    std::string bytes;
    int result = frame.provider().GetCert(session, oesplugin::ToBytes(request), bytes);
    if (result != 0) return frame.Report(result);
    cert = oesplugin::FromBytes(std::move(bytes));
    return true;
  });
}
