// Seal lists, seal data and seal information.
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/oes_device.h"
#include "device/operation_table.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Forward;
namespace op = oesplugin::op;

namespace {

// The record strings the host receives, in the order of its out array.
constexpr int kReturnedSealInfoStrings[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15};

// Appends the provider's strings, read as consecutive pairs, to the host list.
// A pair with an empty member is skipped and a last unpaired string dropped;
// the list keeps what it held. The host reads the pairs as text.
void AppendPairs(StringPairArray& list, std::vector<std::string>& names) {
  std::vector<StringPair> pairs;
  for (size_t i = 0; i + 1 < names.size(); i += 2) {
    if (names[i].empty() || names[i + 1].empty()) continue;
    pairs.push_back(StringPair{oesplugin::FromText(std::move(names[i])), oesplugin::FromText(std::move(names[i + 1]))});
  }
  oesplugin::AppendWhole(list, std::move(pairs));
}

// GetSealList and GetUserSealList differ only in the provider call.
template <typename ProviderCall>
bool ListSeals(CallFrame& frame, StringPairArray& list, ProviderCall&& call) {
  std::vector<std::string> names;
  std::optional<int> result = frame.Call([&] {
    names.clear();
    return call(names);
  });
  if (!result) return false;
  if (*result != 0) return frame.Report(*result);
  AppendPairs(list, names);
  return true;
}

}  // namespace

bool OESPlugin_OES::GetSealList(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                StringPairArray& list) {
  return Forward(*this, op::kGetSealList, context, provider, session, false, [&](CallFrame& frame) {
    return ListSeals(frame, list,
                     [&](std::vector<std::string>& names) { return frame.provider().GetSealList(session, names); });
  });
}

bool OESPlugin_OES::GetUserSealList(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                    const CCA_String& user, StringPairArray& list) {
  return Forward(*this, op::kGetUserSealList, context, provider, session, false, [&](CallFrame& frame) {
    const std::string& userBytes = oesplugin::ToBytes(user);
    return ListSeals(frame, list, [&](std::vector<std::string>& names) {
      return frame.provider().GetUserSealList(session, userBytes, names);
    });
  });
}

bool OESPlugin_OES::GetSeal(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                            const CCA_String& sealId, CCA_String& sealData) {
  return Forward(*this, op::kGetSeal, context, provider, session, false, [&](CallFrame& frame) {
    const std::string& id = oesplugin::ToBytes(sealId);
    std::string data;
    std::optional<int> result = frame.Call([&] {
      data.clear();
      return frame.provider().GetSeal(session, id, data);
    });
    if (!result) return false;
    if (*result != 0) return frame.Report(*result);
    sealData = oesplugin::FromBytes(std::move(data));
    return true;
  });
}

// `info` is the host's array of thirteen strings. The call is chosen by the
// first non-empty input: seal data, then seal identifier, then selector.
bool OESPlugin_OES::GetSealInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                const CCA_String& selector, const CCA_String& sealData, const CCA_String& sealId,
                                CCA_String* info) {
  return Forward(*this, op::kGetSealInfo, context, provider, session, false, [&](CallFrame& frame) {
    if (!frame.CheckOut(info)) return false;
    CRF_OESPlugin& oes = frame.provider();
    if (oes.GetOESType() == 0) {
      frame.context().SetError(oesplugin::kHostFailure, oesplugin::kTextOESTypeNull);
      return false;
    }
    const std::string& data = oesplugin::ToBytes(sealData);
    const std::string& id = oesplugin::ToBytes(sealId);
    const std::string& value = oesplugin::ToBytes(selector);
    ProviderSealInfoRecord record;
    int result = 0;
    if (!data.empty()) {
      result = oes.GetSealInfoBySealData(session, data, record);
    } else if (!id.empty()) {
      if (oes.IsSaveSealData()) {
        // The provider keeps seal data: fetch it first, and describe that.
        std::string kept;
        const int fetched = oes.GetSeal(session, id, kept);
        if (fetched != 0) return frame.ReportAs(fetched, op::kGetSeal.entry);
        result = oes.GetSealInfoBySealData(session, kept, record);
      } else {
        result = oes.GetSealInfoByID(session, id, record);
      }
    } else if (!value.empty()) {
      result = oes.GetSealInfoByValue(session, value, record);
    } else {
      frame.context().SetError(oesplugin::kHostInvalidArgs, oesplugin::kTextParameterError);
      return false;
    }
    if (result != 0) return frame.Report(result);
    int out = 0;
    for (int n : kReturnedSealInfoStrings) info[out++] = oesplugin::FromBytes(std::move(record.String(n)));
    return true;
  });
}
