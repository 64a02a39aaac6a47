// The device object's operations in two tables, the only place their facts
// are written down.
//
// kFunctionTable: the function-name entries, one row per entry in entry
// order: the name under which operations report themselves (to the
// provider's GetErrMessage, to the callback's GetExtendParam and in the
// "Func" member of the error JSON) and whether the device sets the host's
// capability flag of the same number. The entry numbers are the
// sign-wrapper's (rf::kFn*, as CheckFuncExist receives them); the three it
// does not name are named here.
//
// OESPLUGIN_OPERATIONS: one row per operation that runs in the call frame:
// the entry it reports under, whether it runs the extended-parameter
// exchange (before the provider call, or only after a result of 512) and
// the login retry, which reporter turns a provider failure into a host
// error, and how it opens. Each row gives the OpSpec op::k<operation>.
#pragma once

#include <cstddef>

#include "session/op_spec.h"
#include "signwrapper/rf_oesplugin.h"

namespace oesplugin {

// Entries without an rf::kFn name: no provider function answers to them.
constexpr int kFnOESPlugin = 0;
constexpr int kFnUnnamed = 63;
constexpr int kFnT0VT = 73;

struct FunctionEntry {
  int entry;
  const char* name;  // null: the entry has no name and reads as empty
  bool capability;   // the device sets the host's capability flag of this number
};

// clang-format off
inline constexpr FunctionEntry kFunctionTable[] = {
    {kFnOESPlugin,                     "OESPlugin",                 false},
    {rf::kFnGetOESPlugins,             "GetOESPlugins",             true},
    {rf::kFnGetOESPlugin,              "GetOESPlugin",              true},
    {rf::kFnOpenOESSession,            "OpenOESSession",            true},
    {rf::kFnGetOESSession,             "GetOESSession",             true},
    {rf::kFnCloseOESSession,           "CloseOESSession",           true},
    {rf::kFnGetSealList,               "GetSealList",               true},
    {rf::kFnGetUserSealList,           "GetUserSealList",           true},
    {rf::kFnGetSeal,                   "GetSeal",                   true},
    {rf::kFnGetSealImage,              "GetSealImage",              true},
    {rf::kFnGetSealInfo,               "GetSealInfo",               true},
    {rf::kFnSign,                      "Sign",                      true},
    {rf::kFnVerify,                    "Verify",                    true},
    {rf::kFnVerifySignatureInFile,     "VerifySignatureInFile",     true},
    {rf::kFnGetSignDateTime,           "GetSignDateTime",           true},
    {rf::kFnGetSignMethod,             "GetSignMethod",             true},
    {rf::kFnGetDigestMethod,           "GetDigestMethod",           true},
    {rf::kFnDigest,                    "Digest",                    true},
    {rf::kFnPrintCheck,                "PrintCheck",                true},
    {rf::kFnRegisterDoc,               "RegisterDoc",               true},
    // The three "OES_" operations all report as "OES".
    {rf::kFnSetOesEnv,                 "OES",                       true},
    {rf::kFnCancelSeal,                "OES",                       true},
    {rf::kFnProtectSign,               "OES",                       false},
    {rf::kFnIsExistOES,                "IsExistOES",                true},
    {rf::kFnGetSignInfo,               "GetSignInfo",               false},
    {rf::kFnGetProtocolVersion,        "GetProtocolVersion",        true},
    {rf::kFnGetCertList,               "GetCertList",               true},
    {rf::kFnGetCert,                   "GetCert",                   true},
    {rf::kFnGetRawSignInfo,            "GetRawSignInfo",            true},
    {rf::kFnRawSign,                   "RawSign",                   true},
    {rf::kFnGetTimeStamp,              "GetTimeStamp",              true},
    {rf::kFnGetTimeStampInfo,          "GetTimeStampInfo",          true},
    {rf::kFnVerifyTimeStamp,           "VerifyTimeStamp",           true},
    {rf::kFnGetESLSealImage,           "GetESLSealImage",           true},
    {rf::kFnIsNeedLogout,              "IsNeedLogout",              true},
    {rf::kFnGetOESType,                "GetOESType",                false},
    {rf::kFnSetHandler,                "SetHandler",                true},
    {rf::kFnGetVersion,                "GetVersion",                true},
    {rf::kFnGetName,                   "GetName",                   true},
    {rf::kFnGetCompany,                "GetCompany",                true},
    {rf::kFnGetDescription,            "GetDescription",            true},
    {rf::kFnGetWebsite,                "GetWebsite",                true},
    {rf::kFnGetDllPath,                "GetDllPath",                true},
    {rf::kFnGetExtend,                 "GetExtend",                 true},
    {rf::kFnGetSealImageFromSealData,  "GetSealImageFromSealData",  true},
    {rf::kFnGetSealImage2,             "GetSealImage2",             true},
    {rf::kFnGetSignedValueType,        "GetSignedValueType",        true},
    {rf::kFnAddDrawImageInfo,          "AddDrawImageInfo",          true},
    // One letter short of the operation's name: the name providers know.
    {rf::kFnClearDrawImageInfo,        "ClearDrawImageInf",         true},
    {rf::kFnSetOESCallback,            "SetOESCallback",            true},
    {rf::kFnCheckFuncExistEx,          "CheckFuncExistEx",          true},
    {rf::kFnLogin,                     "Login",                     true},
    {rf::kFnLogout,                    "Logout",                    true},
    {rf::kFnGetParamNameList,          "GetParamNameList",          true},
    {rf::kFnSetExtendParam,            "SetExtendParam",            true},
    {rf::kFnSignBM,                    "SignBM",                    true},
    {rf::kFnVerifyBM,                  "VerifyBM",                  true},
    {rf::kFnSetSessionManagerConf,     "SetSessionManagerConf",     true},
    {rf::kFnGetSealImageFromSignValue, "GetSealImageFromSignValue", false},
    {rf::kFnGetSignImage,              "GetSignImage",              false},
    {rf::kFnVerifyCertChains,          "VerifyCertChains",          false},
    {rf::kFnVerifyCertCRL,             "VerifyCertCRL",             false},
    {rf::kFnGetImageListByID,          "GetImageListByID",          false},
    {kFnUnnamed,                       nullptr,                     true},
    {rf::kFnIsSaveSealData,            "IsSaveSealData",            true},
    {rf::kFnVerifyPKCS1,               "VerifyPKCS1",               true},
    {rf::kFnImportTrustCert,           "ImportTrustCert",           true},
    {rf::kFnDeleteTrustCert,           "DeleteTrustCert",           true},
    {rf::kFnQueryTrustCert,            "QueryTrustCert",            true},
    {rf::kFnGetTrustCertChains,        "GetTrustCertChains",        true},
    {rf::kFnGetTrustCertFromStore,     "GetTrustCertFromStore",     true},
    {rf::kFnUpdateTrustCertChains,     "UpdateTrustCertChains",     false},
    {rf::kFnGetPKCS1Info,              "GetPKCS1Info",              false},
    {kFnT0VT,                          "T0VT",                      false},
};
// clang-format on

constexpr int kFunctionEntryCount = static_cast<int>(sizeof(kFunctionTable) / sizeof(kFunctionTable[0]));

// Row n is entry n: the table is indexed by entry.
constexpr bool EntriesInOrder() {
  for (int row = 0; row < kFunctionEntryCount; ++row) {
    if (kFunctionTable[row].entry != row) return false;
  }
  return true;
}
static_assert(kFunctionEntryCount == 74, "74 function-name entries");
static_assert(EntriesInOrder(), "the function table lists every entry once, in entry order");

// How an operation opens, besides the checks every frame runs.
struct Opening {
  bool logsEntry;              // LogDebug of "OESPlugin_OES::<operation>" first
  const char* nullHandleText;  // what a missing provider handle is reported with
};
namespace openings {
constexpr Opening kStandard{true, kTextNullHandle};
constexpr Opening kHandleIsNull{true, kTextHandleIsNull};
constexpr Opening kSilent{false, "Plugin Pointer is NULL"};
}  // namespace openings

// X(operation, entry, exchange, login retry, reporter, opening). Some
// operations report under an entry that is not their own, and the provider
// sees that entry's name: OES_Init as "OESPlugin", the digest steps as
// "Digest", SetSignState as "VerifyBM", GetImageListByID as
// "SetExtendParam". GetSignedValueType reports nothing.
// clang-format off
#define OESPLUGIN_OPERATIONS(X)                                                                        \
  X(OES_Init,                  kFnOESPlugin,                     kNone,     false, kPlain, kStandard)     \
  X(OpenOESSession,            rf::kFnOpenOESSession,            kNone,     false, kPlain, kHandleIsNull) \
  X(CloseOESSession,           rf::kFnCloseOESSession,           kNone,     false, kPlain, kStandard)     \
  X(GetSealList,               rf::kFnGetSealList,               kBefore,   true,  kPlain, kStandard)     \
  X(GetUserSealList,           rf::kFnGetUserSealList,           kBefore,   true,  kPlain, kStandard)     \
  X(GetSeal,                   rf::kFnGetSeal,                   kBefore,   true,  kPlain, kStandard)     \
  X(GetSealImage,              rf::kFnGetSealImage,              kBefore,   false, kPlain, kStandard)     \
  X(GetSealInfo,               rf::kFnGetSealInfo,               kNone,     false, kPlain, kStandard)     \
  X(Sign,                      rf::kFnSign,                      kBefore,   true,  kPlain, kStandard)     \
  X(Verify,                    rf::kFnVerify,                    kAfter512, false, kJson,  kStandard)     \
  X(VerifySignatureInFile,     rf::kFnVerifySignatureInFile,     kNone,     false, kJson,  kStandard)     \
  X(GetSignDateTime,           rf::kFnGetSignDateTime,           kNone,     false, kPlain, kStandard)     \
  X(GetSignMethod,             rf::kFnGetSignMethod,             kAfter512, false, kPlain, kStandard)     \
  X(GetDigestMethod,           rf::kFnGetDigestMethod,           kAfter512, false, kPlain, kStandard)     \
  X(Digest,                    rf::kFnDigest,                    kNone,     false, kPlain, kStandard)     \
  X(Degist_Init,               rf::kFnDigest,                    kNone,     false, kPlain, kStandard)     \
  X(Degist_Update,             rf::kFnDigest,                    kNone,     false, kPlain, kStandard)     \
  X(Degist_Final,              rf::kFnDigest,                    kNone,     false, kPlain, kStandard)     \
  X(GetPKCS1Info,              rf::kFnGetPKCS1Info,              kNone,     false, kPlain, kStandard)     \
  X(PrintCheck,                rf::kFnPrintCheck,                kNone,     false, kPlain, kStandard)     \
  X(RegisterDoc,               rf::kFnRegisterDoc,               kNone,     false, kPlain, kStandard)     \
  X(OES_SetOesEnv,             rf::kFnSetOesEnv,                 kNone,     false, kPlain, kStandard)     \
  X(OES_CancelSeal,            rf::kFnCancelSeal,                kBefore,   true,  kPlain, kStandard)     \
  X(OES_ProtectSign,           rf::kFnProtectSign,               kNone,     false, kPlain, kStandard)     \
  X(GetSignInfo,               rf::kFnGetSignInfo,               kNone,     false, kPlain, kStandard)     \
  X(GetCertList,               rf::kFnGetCertList,               kBefore,   true,  kPlain, kStandard)     \
  X(GetCert,                   rf::kFnGetCert,                   kNone,     false, kPlain, kStandard)     \
  X(GetRawSignInfo,            rf::kFnGetRawSignInfo,            kNone,     false, kPlain, kStandard)     \
  X(RawSign,                   rf::kFnRawSign,                   kBefore,   true,  kPlain, kStandard)     \
  X(GetTimeStamp,              rf::kFnGetTimeStamp,              kBefore,   true,  kPlain, kStandard)     \
  X(GetTimeStampInfo,          rf::kFnGetTimeStampInfo,          kNone,     false, kPlain, kStandard)     \
  X(VerifyTimeStamp,           rf::kFnVerifyTimeStamp,           kAfter512, false, kJson,  kStandard)     \
  X(GetESLSealImage,           rf::kFnGetESLSealImage,           kNone,     false, kPlain, kStandard)     \
  X(IsNeedLogout,              rf::kFnIsNeedLogout,              kNone,     false, kPlain, kStandard)     \
  X(GetOESType,                rf::kFnGetOESType,                kNone,     false, kPlain, kStandard)     \
  X(GetVersion,                rf::kFnGetVersion,                kNone,     false, kPlain, kStandard)     \
  X(GetName,                   rf::kFnGetName,                   kNone,     false, kPlain, kStandard)     \
  X(GetCompany,                rf::kFnGetCompany,                kNone,     false, kPlain, kStandard)     \
  X(GetDescription,            rf::kFnGetDescription,            kNone,     false, kPlain, kStandard)     \
  X(GetWebsite,                rf::kFnGetWebsite,                kNone,     false, kPlain, kStandard)     \
  X(GetDllPath,                rf::kFnGetDllPath,                kNone,     false, kPlain, kStandard)     \
  X(GetExtend,                 rf::kFnGetExtend,                 kNone,     false, kPlain, kStandard)     \
  X(GetSealImageFromSealData,  rf::kFnGetSealImageFromSealData,  kNone,     false, kPlain, kStandard)     \
  X(GetSealImage2,             rf::kFnGetSealImage2,             kNone,     false, kPlain, kStandard)     \
  X(GetSealImageFromSignValue, rf::kFnGetSealImageFromSignValue, kNone,     false, kPlain, kStandard)     \
  X(GetSignImage,              rf::kFnGetSignImage,              kNone,     false, kPlain, kStandard)     \
  X(GetSignedValueType,        kNoEntry,                         kNone,     false, kPlain, kSilent)       \
  X(CheckFuncExistEx,          rf::kFnCheckFuncExistEx,          kNone,     false, kPlain, kStandard)     \
  X(Login,                     rf::kFnLogin,                     kBefore,   false, kPlain, kStandard)     \
  X(Logout,                    rf::kFnLogout,                    kNone,     false, kPlain, kStandard)     \
  X(GetParamNameList,          rf::kFnGetParamNameList,          kNone,     false, kPlain, kStandard)     \
  X(SetExtendParam,            rf::kFnSetExtendParam,            kNone,     false, kPlain, kStandard)     \
  X(GetImageListByID,          rf::kFnSetExtendParam,            kNone,     false, kPlain, kStandard)     \
  X(SignBM,                    rf::kFnSignBM,                    kBefore,   true,  kPlain, kStandard)     \
  X(VerifyBM,                  rf::kFnVerifyBM,                  kNone,     false, kPlain, kStandard)     \
  X(SetSignState,              rf::kFnVerifyBM,                  kNone,     false, kPlain, kStandard)     \
  X(VerifyCertChains,          rf::kFnVerifyCertChains,          kNone,     false, kPlain, kStandard)     \
  X(VerifyCertCRL,             rf::kFnVerifyCertCRL,             kNone,     false, kPlain, kStandard)     \
  X(ImportTrustCert,           rf::kFnImportTrustCert,           kNone,     false, kPlain, kStandard)     \
  X(DeleteTrustCert,           rf::kFnDeleteTrustCert,           kNone,     false, kPlain, kStandard)     \
  X(QueryTrustCert,            rf::kFnQueryTrustCert,            kNone,     false, kPlain, kStandard)     \
  X(GetTrustCertChains,        rf::kFnGetTrustCertChains,        kNone,     false, kPlain, kStandard)     \
  X(GetTrustCertFromStore,     rf::kFnGetTrustCertFromStore,     kNone,     false, kPlain, kStandard)     \
  X(UpdateTrustCertChains,     rf::kFnUpdateTrustCertChains,     kNone,     false, kPlain, kStandard)     \
  X(AddDrawImageInfo,          rf::kFnAddDrawImageInfo,          kNone,     false, kPlain, kStandard)     \
  X(ClearDrawImageInfo,        rf::kFnClearDrawImageInfo,        kNone,     false, kPlain, kStandard)     \
  X(IsSaveSealData,            rf::kFnIsSaveSealData,            kNone,     false, kPlain, kStandard)     \
  X(VerifyPKCS1,               rf::kFnVerifyPKCS1,               kNone,     false, kJson,  kStandard)
// clang-format on

namespace op {

#define OESPLUGIN_OP_SPEC(operation, entry, exchange, loginRetry, reporter, opening)                         \
  inline constexpr OpSpec k##operation{openings::opening.logsEntry ? "OESPlugin_OES::" #operation : nullptr, \
                                       entry,                                                                \
                                       Exchange::exchange,                                                   \
                                       loginRetry,                                                           \
                                       Reporter::reporter,                                                   \
                                       openings::opening.nullHandleText};
OESPLUGIN_OPERATIONS(OESPLUGIN_OP_SPEC)
#undef OESPLUGIN_OP_SPEC

}  // namespace op
}  // namespace oesplugin
