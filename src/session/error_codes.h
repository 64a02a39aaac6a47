// Host error codes, provider codes with a meaning of their own, and the fixed
// texts shared by several operations. Provider codes that the OES interface
// names (OES_NEED_PIN, OES_NEED_PARAM) are used under its names, the
// sign-wrapper's own (RF_OES_UNSUPPORTED) under its.
#pragma once

#include "oes/oes_api.h"

namespace oesplugin {

// Host codes (bit 0x2000000 marks an error).
constexpr int kHostFailure = 0x2000016;
constexpr int kHostInvalidArgs = 0x2000002;
constexpr int kHostProviderCode1 = 0x2000026;
constexpr int kHostProviderCode512 = 0x2000027;
constexpr int kHostProviderCode10 = 0x2000028;
constexpr int kHostJsonRange = 0x1000016;  // provider codes 0x900..0x9FF, JSON path
constexpr int kHostNoProvider = 22;        // chain checks: the name resolved to nothing

// Provider codes the OES interface does not name. 3000501 asks for a login
// as OES_NEED_PIN does.
constexpr int kProviderNotLoggedIn = 3000501;
constexpr int kProviderCode10 = 10;
constexpr int kProviderJsonRangeFirst = 0x900;
constexpr int kProviderJsonRangeLast = 0x9FF;

constexpr const char* kTextNullHandle = "OESPLUGIN_HANDLE Pointer is NULL";
constexpr const char* kTextHandleIsNull = "OESPLUGIN_HANDLE is NULL";  // the session operations'
constexpr const char* kTextParameterError = "Parameter error";
constexpr const char* kTextOESTypeNull = "OES Type is OESVERSION_NULL";

// The plain path's mapping of provider codes to host codes; every code not
// listed maps to kHostFailure.
struct CodeMapping {
  int provider;
  int host;
};
constexpr CodeMapping kPlainCodeTable[] = {
    {OES_NEED_PIN, kHostProviderCode1},
    {OES_NEED_PARAM, kHostProviderCode512},
    {kProviderCode10, kHostProviderCode10},
};

constexpr int HostCodeForProvider(int code) {
  for (const CodeMapping& row : kPlainCodeTable) {
    if (row.provider == code) return row.host;
  }
  return kHostFailure;
}

// The host code for a provider code on the JSON path.
constexpr int HostCodeForProviderJson(int code) {
  return code >= kProviderJsonRangeFirst && code <= kProviderJsonRangeLast ? kHostJsonRange : kHostFailure;
}

}  // namespace oesplugin
