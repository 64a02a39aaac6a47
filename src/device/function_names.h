// The names under which operations report themselves: to the provider's
// GetErrMessage, to the callback's GetExtendParam and in the "Func" member of
// the error JSON. Indexed by entry; entry 63 has no name.
#pragma once

namespace oesplugin {

constexpr const char* kFunctionNames[] = {
    "OESPlugin",                  // 0
    "GetOESPlugins",              // 1
    "GetOESPlugin",               // 2
    "OpenOESSession",             // 3
    "GetOESSession",              // 4
    "CloseOESSession",            // 5
    "GetSealList",                // 6
    "GetUserSealList",            // 7
    "GetSeal",                    // 8
    "GetSealImage",               // 9
    "GetSealInfo",                // 10
    "Sign",                       // 11
    "Verify",                     // 12
    "VerifySignatureInFile",      // 13
    "GetSignDateTime",            // 14
    "GetSignMethod",              // 15
    "GetDigestMethod",            // 16
    "Digest",                     // 17
    "PrintCheck",                 // 18
    "RegisterDoc",                // 19
    "OES",                        // 20  OES_SetOesEnv
    "OES",                        // 21  OES_CancelSeal
    "OES",                        // 22  OES_ProtectSign
    "IsExistOES",                 // 23
    "GetSignInfo",                // 24
    "GetProtocolVersion",         // 25
    "GetCertList",                // 26
    "GetCert",                    // 27
    "GetRawSignInfo",             // 28
    "RawSign",                    // 29
    "GetTimeStamp",               // 30
    "GetTimeStampInfo",           // 31
    "VerifyTimeStamp",            // 32
    "GetESLSealImage",            // 33
    "IsNeedLogout",               // 34
    "GetOESType",                 // 35
    "SetHandler",                 // 36
    "GetVersion",                 // 37
    "GetName",                    // 38
    "GetCompany",                 // 39
    "GetDescription",             // 40
    "GetWebsite",                 // 41
    "GetDllPath",                 // 42
    "GetExtend",                  // 43
    "GetSealImageFromSealData",   // 44
    "GetSealImage2",              // 45
    "GetSignedValueType",         // 46
    "AddDrawImageInfo",           // 47
    "ClearDrawImageInf",          // 48  (sic: the name providers know)
    "SetOESCallback",             // 49
    "CheckFuncExistEx",           // 50
    "Login",                      // 51
    "Logout",                     // 52
    "GetParamNameList",           // 53
    "SetExtendParam",             // 54
    "SignBM",                     // 55
    "VerifyBM",                   // 56
    "SetSessionManagerConf",      // 57
    "GetSealImageFromSignValue",  // 58
    "GetSignImage",               // 59
    "VerifyCertChains",           // 60
    "VerifyCertCRL",              // 61
    "GetImageListByID",           // 62
    nullptr,                      // 63
    "IsSaveSealData",             // 64
    "VerifyPKCS1",                // 65
    "ImportTrustCert",            // 66
    "DeleteTrustCert",            // 67
    "QueryTrustCert",             // 68
    "GetTrustCertChains",         // 69
    "GetTrustCertFromStore",      // 70
    "UpdateTrustCertChains",      // 71
    "GetPKCS1Info",               // 72
    "T0VT",                       // 73
};
static_assert(sizeof(kFunctionNames) / sizeof(kFunctionNames[0]) == 74, "74 function-name entries");

}  // namespace oesplugin
