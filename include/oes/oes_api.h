/* The C interface that OES seal components export, in both of its sets:
 *   - the V2 set, `OES_*`: no session handle; components keep global state;
 *   - the V4 set, `OESV4_*`: every call but GetProviderInfo and
 *     GetProtocolVersion takes the session handle first.
 * One library may export both sets.
 *
 * Buffers: an input is a pointer and an int length; an output is a pointer
 * and an int* that holds the capacity on entry and the length on return.
 * A null pointer (or a capacity of 0) asks only for the length. Functions
 * with several outputs take one pointer/length pair per output.
 *
 * Results: 0 is success. Digest, Sign, Verify (both sets) and OESV4_RawSign
 * return unsigned long, which is 64 bits on LP64 systems while components
 * born on Windows return 32-bit codes: callers use the low 32 bits only
 * (OES_CODE32).
 *
 * Calling convention: stdcall on 32-bit x86 (the callee pops its arguments),
 * the plain C convention everywhere else. Define OES_NO_STDCALL to build or
 * load i386 components that use cdecl. */
#ifndef OES_OES_API_H
#define OES_OES_API_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(OES_NO_STDCALL)
#define OES_CALL
#elif defined(_WIN32) && !defined(_WIN64)
#define OES_CALL __stdcall
#elif defined(__i386__)
#define OES_CALL __attribute__((stdcall))
#else
#define OES_CALL
#endif

/* What a component marks its exported functions with. A component that
 * names its exports in a .def file of its own defines it as empty. */
#if defined(OES_API)
#elif defined(_WIN32)
#define OES_API __declspec(dllexport)
#elif defined(__GNUC__)
#define OES_API __attribute__((visibility("default")))
#else
#define OES_API
#endif

typedef void* OES_HANDLE;

/* Result codes of the interface. V4 reserves 0x1..0x1111 for these;
 * component codes lie above. */
#define OES_OK 0x0
#define OES_NEED_PIN 0x1        /* collect the PIN, call Login, retry */
#define OES_CANCEL 0x10         /* the user cancelled */
#define OES_DEPRECATED 0x11     /* not supported; do not call */
#define OES_UNKNOWN 0x100       /* no verdict possible */
#define OES_NEED_PARAM 0x200    /* read GetParamNameList, SetExtendParam, retry */
#define OES_VERIFYINFO 0x1000   /* GetErrMessage code: details of the last Verify */
#define OES_SIGNINFO 0x1001     /* ... of the last Sign */
#define OES_RAWSIGNINFO 0x1002  /* ... of the last RawSign */
#define OES_RESERVED_MAX 0x1111

/* Verify's online flag: V2 takes 1 online and 0 offline, V4 1 and 2. */
#define OES_ONLINE 1
#define OES_V2_OFFLINE 0
#define OES_V4_OFFLINE 2

/* Render flags of the V2 image functions. */
#define OES_RENDER_DISPLAY 0
#define OES_RENDER_PRINT 1
#define OES_RENDER_PREVIEW 2

#define OES_CODE32(code) ((unsigned long)(code)&0xFFFFFFFFUL)

/* ---- The V2 set ---- */

typedef int(OES_CALL* PFN_OES_GetProviderInfo)(unsigned char* name, int* nameLen, unsigned char* company,
                                               int* companyLen, unsigned char* version, int* versionLen,
                                               unsigned char* extend, int* extendLen);
/* "ID1\0Name1\0ID2\0Name2\0\0" */
typedef int(OES_CALL* PFN_OES_GetSealList)(unsigned char* sealList, int* sealListLen);
/* The ID or the name of a seal. */
typedef int(OES_CALL* PFN_OES_GetSeal)(unsigned char* sealId, int sealIdLen, unsigned char* sealData,
                                       int* sealDataLen);
typedef int(OES_CALL* PFN_OES_GetSealInfo)(unsigned char* sealData, int sealDataLen, unsigned char* sealId,
                                           int* sealIdLen, unsigned char* version, int* versionLen,
                                           unsigned char* venderId, int* venderIdLen, unsigned char* sealType,
                                           int* sealTypeLen, unsigned char* sealName, int* sealNameLen,
                                           unsigned char* certInfo, int* certInfoLen, unsigned char* validStart,
                                           int* validStartLen, unsigned char* validEnd, int* validEndLen,
                                           unsigned char* signedDate, int* signedDateLen, unsigned char* signerName,
                                           int* signerNameLen, unsigned char* signMethod, int* signMethodLen);
typedef int(OES_CALL* PFN_OES_GetSignMethod)(unsigned char* signMethod, int* signMethodLen);
typedef int(OES_CALL* PFN_OES_GetSignDateTime)(unsigned char* signDateTime, int* signDateTimeLen);
typedef int(OES_CALL* PFN_OES_GetDigestMethod)(unsigned char* digestMethod, int* digestMethodLen);
typedef unsigned long(OES_CALL* PFN_OES_Digest)(unsigned char* data, int dataLen, unsigned char* digestMethod,
                                                int digestMethodLen, unsigned char* digestValue,
                                                int* digestValueLen);
typedef unsigned long(OES_CALL* PFN_OES_Sign)(unsigned char* sealId, int sealIdLen, unsigned char* docProperty,
                                              int docPropertyLen, unsigned char* digestData, int digestDataLen,
                                              unsigned char* signMethod, int signMethodLen,
                                              unsigned char* signDateTime, int signDateTimeLen,
                                              unsigned char* signValue, int* signValueLen);
typedef unsigned long(OES_CALL* PFN_OES_Verify)(unsigned char* sealData, int sealDataLen,
                                                unsigned char* docProperty, int docPropertyLen,
                                                unsigned char* digestData, int digestDataLen,
                                                unsigned char* signMethod, int signMethodLen,
                                                unsigned char* signDateTime, int signDateTimeLen,
                                                unsigned char* signValue, int signValueLen, int online);
typedef int(OES_CALL* PFN_OES_GetErrMessage)(unsigned long errCode, unsigned char* errMessage, int* errMessageLen);
/* Optional in V2. Width and height in millimetres. */
typedef int(OES_CALL* PFN_OES_GetSealImage)(unsigned char* sealData, int sealDataLen, int renderFlag,
                                            unsigned char* sealImage, int* sealImageLen, int* sealWidth,
                                            int* sealHeight);
typedef int(OES_CALL* PFN_OES_GetSignImage)(unsigned char* signValue, int signValueLen, int renderFlag,
                                            unsigned char* signImage, int* signImageLen, int* signWidth,
                                            int* signHeight);
/* Outside the published set; some components export them. */
typedef int(OES_CALL* PFN_OES_Login)(unsigned char* pin, int pinLen);
typedef int(OES_CALL* PFN_OES_Logout)(void);
typedef int(OES_CALL* PFN_OES_CancelSeal)(unsigned char* signValue, int signValueLen);
/* Our own addition, optional in both sets: the JSON options of a module file
 * (or of the host's OES_Init) handed to the component. */
typedef int(OES_CALL* PFN_OES_Init)(unsigned char* initJson, int initJsonLen);

/* ---- The V4 set ---- */

typedef int(OES_CALL* PFN_OESV4_GetProviderInfo)(unsigned char* name, int* nameLen, unsigned char* company,
                                                 int* companyLen, unsigned char* version, int* versionLen,
                                                 unsigned char* extend, int* extendLen);
/* "4" */
typedef int(OES_CALL* PFN_OESV4_GetProtocolVersion)(unsigned char* version, int* versionLen);
typedef int(OES_CALL* PFN_OESV4_OpenSession)(OES_HANDLE* session);
typedef int(OES_CALL* PFN_OESV4_CloseSession)(OES_HANDLE session);
typedef int(OES_CALL* PFN_OESV4_GetErrMessage)(OES_HANDLE session, unsigned long errCode, unsigned char* errMessage,
                                               int* errMessageLen);
/* The PIN in UTF-8. */
typedef int(OES_CALL* PFN_OESV4_Login)(OES_HANDLE session, unsigned char* pin, int pinLen);
typedef int(OES_CALL* PFN_OESV4_Logout)(OES_HANDLE session);
/* Names separated by ';'. */
typedef int(OES_CALL* PFN_OESV4_GetParamNameList)(OES_HANDLE session, unsigned char* names, int* namesLen);
typedef int(OES_CALL* PFN_OESV4_SetExtendParam)(OES_HANDLE session, unsigned char* name, int nameLen,
                                                unsigned char* value, int valueLen);
/* "ID1\0Name1\0ID2\0Name2\0\0"; ';' may stand for every '\0' but the last. */
typedef int(OES_CALL* PFN_OESV4_GetSealList)(OES_HANDLE session, unsigned char* sealList, int* sealListLen);
typedef int(OES_CALL* PFN_OESV4_GetSealInfoById)(
    OES_HANDLE session, unsigned char* sealId, int sealIdLen, unsigned char* version, int* versionLen,
    unsigned char* venderId, int* venderIdLen, unsigned char* sealType, int* sealTypeLen, unsigned char* sealName,
    int* sealNameLen, unsigned char* certList, int* certListLen, unsigned char* createDate, int* createDateLen,
    unsigned char* validStart, int* validStartLen, unsigned char* validEnd, int* validEndLen,
    unsigned char* makerCert, int* makerCertLen, unsigned char* makerSignMethod, int* makerSignMethodLen,
    unsigned char* makerSignature, int* makerSignatureLen);
/* Images come with their type ("PNG", "JPG", "BMP", "GIF", "ofd", ...) and
 * their size in millimetres. */
typedef int(OES_CALL* PFN_OESV4_GetSealImageById)(OES_HANDLE session, unsigned char* sealId, int sealIdLen,
                                                  unsigned char* image, int* imageLen, unsigned char* imageType,
                                                  int* imageTypeLen, int* width, int* height);
/* Optional (legacy). `extend` as "{RenderFlag:1;Extend_N:value_N}". */
typedef int(OES_CALL* PFN_OESV4_GetSealImage)(OES_HANDLE session, unsigned char* sealData, int sealDataLen,
                                              unsigned char* extend, int extendLen, unsigned char* image,
                                              int* imageLen, unsigned char* imageType, int* imageTypeLen,
                                              int* width, int* height);
typedef int(OES_CALL* PFN_OESV4_GetSignImage)(OES_HANDLE session, unsigned char* signValue, int signValueLen,
                                              unsigned char* extend, int extendLen, unsigned char* image,
                                              int* imageLen, unsigned char* imageType, int* imageTypeLen,
                                              int* width, int* height);
/* Optional. */
typedef int(OES_CALL* PFN_OESV4_GetDateTime)(OES_HANDLE session, unsigned char* dateTime, int* dateTimeLen);
/* Optional. */
typedef int(OES_CALL* PFN_OESV4_GetSignMethod)(OES_HANDLE session, unsigned char* signMethod, int* signMethodLen);
typedef int(OES_CALL* PFN_OESV4_GetDigestMethod)(OES_HANDLE session, unsigned char* digestMethod,
                                                 int* digestMethodLen);
typedef unsigned long(OES_CALL* PFN_OESV4_Digest)(OES_HANDLE session, unsigned char* data, int dataLen,
                                                  unsigned char* digestMethod, int digestMethodLen,
                                                  unsigned char* digestValue, int* digestValueLen);
/* A digest in steps, for large originals: Init writes a hash handle that
 * Update and Final take in the same session. */
typedef int(OES_CALL* PFN_OESV4_Digest_Init)(OES_HANDLE session, unsigned char* digestMethod, int digestMethodLen,
                                             OES_HANDLE* hash);
typedef int(OES_CALL* PFN_OESV4_Digest_Update)(OES_HANDLE session, OES_HANDLE hash, unsigned char* data,
                                               int dataLen);
typedef int(OES_CALL* PFN_OESV4_Digest_Final)(OES_HANDLE session, OES_HANDLE hash, unsigned char* digestValue,
                                              int* digestValueLen);
/* Writes a version-4 signed value. */
typedef unsigned long(OES_CALL* PFN_OESV4_Sign)(OES_HANDLE session, unsigned char* sealId, int sealIdLen,
                                                unsigned char* docProperty, int docPropertyLen,
                                                unsigned char* digestData, int digestDataLen,
                                                unsigned char* signValue, int* signValueLen);
/* Writes a GB/T 35275 SignedData with the certificate of `certId`. */
typedef unsigned long(OES_CALL* PFN_OESV4_RawSign)(OES_HANDLE session, unsigned char* certId, int certIdLen,
                                                   unsigned char* docProperty, int docPropertyLen,
                                                   unsigned char* digestData, int digestDataLen,
                                                   unsigned char* signValue, int* signValueLen);
typedef unsigned long(OES_CALL* PFN_OESV4_Verify)(OES_HANDLE session, unsigned char* digestData, int digestDataLen,
                                                  unsigned char* signValue, int signValueLen, int online);
typedef int(OES_CALL* PFN_OESV4_GetSignInfo)(
    OES_HANDLE session, unsigned char* signValue, int signValueLen, unsigned char* signVersion,
    int* signVersionLen, unsigned char* sealId, int* sealIdLen, unsigned char* sealVersion, int* sealVersionLen,
    unsigned char* venderId, int* venderIdLen, unsigned char* sealType, int* sealTypeLen, unsigned char* sealName,
    int* sealNameLen, unsigned char* certInfo, int* certInfoLen, unsigned char* validStart, int* validStartLen,
    unsigned char* validEnd, int* validEndLen, unsigned char* createDate, int* createDateLen,
    unsigned char* makerCert, int* makerCertLen, unsigned char* sealSignMethod, int* sealSignMethodLen,
    unsigned char* sealSignature, int* sealSignatureLen, unsigned char* timeInfo, int* timeInfoLen,
    unsigned char* dataHash, int* dataHashLen, unsigned char* propertyInfo, int* propertyInfoLen,
    unsigned char* signerCert, int* signerCertLen, unsigned char* signMethod, int* signMethodLen,
    unsigned char* signature, int* signatureLen);
typedef int(OES_CALL* PFN_OESV4_GetRawSignInfo)(OES_HANDLE session, unsigned char* signValue, int signValueLen,
                                                unsigned char* version, int* versionLen, unsigned char* timeInfo,
                                                int* timeInfoLen, unsigned char* dataHash, int* dataHashLen,
                                                unsigned char* propertyInfo, int* propertyInfoLen,
                                                unsigned char* cert, int* certLen, unsigned char* signMethod,
                                                int* signMethodLen, unsigned char* signature, int* signatureLen);
/* Same list form as GetSealList, with certificate IDs and CN names. */
typedef int(OES_CALL* PFN_OESV4_GetCertList)(OES_HANDLE session, unsigned char* certList, int* certListLen);
typedef int(OES_CALL* PFN_OESV4_GetCertById)(OES_HANDLE session, unsigned char* certId, int certIdLen,
                                             unsigned char* cert, int* certLen);
/* Optional: GB/T 20520 time-stamps. */
typedef int(OES_CALL* PFN_OESV4_GetTimeStamp)(OES_HANDLE session, unsigned char* content, int contentLen,
                                              unsigned char* timeStamp, int* timeStampLen);
typedef int(OES_CALL* PFN_OESV4_VerifyTimeStamp)(OES_HANDLE session, unsigned char* content, int contentLen,
                                                 unsigned char* timeStamp, int timeStampLen);
typedef int(OES_CALL* PFN_OESV4_GetTimeStampInfo)(OES_HANDLE session, unsigned char* timeStamp, int timeStampLen,
                                                  unsigned char* content, int* contentLen, unsigned char* time,
                                                  int* timeLen, unsigned char* cert, int* certLen);
/* Outside the published set. */
typedef int(OES_CALL* PFN_OESV4_CancelSeal)(OES_HANDLE session, unsigned char* signValue, int signValueLen);

/* Every function of each set with what a component needs of it to be loaded
 * under that set, and how many arguments it takes:
 * X(name, need, arguments). `need` is OES_NEEDED for a function the set's
 * minimum holds, OES_ONE_OF for the operations of which the minimum holds at
 * least one (a component that signs, verifies or lists seals), and
 * OES_OPTIONAL for the rest: a host answers "not supported" for what a
 * component leaves out. Every argument is a pointer, an int, an unsigned long
 * or a handle, 4 bytes each on 32-bit x86, where a stdcall export may carry
 * their byte count in its name ("_Name@N", "Name@N"). */
#define OES_OPTIONAL 0
#define OES_NEEDED 1
#define OES_ONE_OF 2

#define OES_V2_FUNCTIONS(X)               \
  X(OES_GetProviderInfo, OES_NEEDED, 8)   \
  X(OES_GetSealList, OES_ONE_OF, 2)       \
  X(OES_GetSeal, OES_OPTIONAL, 4)         \
  X(OES_GetSealInfo, OES_OPTIONAL, 24)    \
  X(OES_GetSignMethod, OES_OPTIONAL, 2)   \
  X(OES_GetSignDateTime, OES_OPTIONAL, 2) \
  X(OES_GetDigestMethod, OES_OPTIONAL, 2) \
  X(OES_Digest, OES_OPTIONAL, 6)          \
  X(OES_Sign, OES_ONE_OF, 12)             \
  X(OES_Verify, OES_ONE_OF, 13)           \
  X(OES_GetErrMessage, OES_OPTIONAL, 3)   \
  X(OES_GetSealImage, OES_OPTIONAL, 7)    \
  X(OES_GetSignImage, OES_OPTIONAL, 7)    \
  X(OES_Login, OES_OPTIONAL, 2)           \
  X(OES_Logout, OES_OPTIONAL, 0)          \
  X(OES_CancelSeal, OES_OPTIONAL, 2)      \
  X(OES_Init, OES_OPTIONAL, 2)

#define OES_V4_FUNCTIONS(X)                  \
  X(OESV4_GetProviderInfo, OES_NEEDED, 8)    \
  X(OESV4_GetProtocolVersion, OES_NEEDED, 2) \
  X(OESV4_OpenSession, OES_NEEDED, 1)        \
  X(OESV4_CloseSession, OES_NEEDED, 1)       \
  X(OESV4_GetErrMessage, OES_OPTIONAL, 4)    \
  X(OESV4_Login, OES_OPTIONAL, 3)            \
  X(OESV4_Logout, OES_OPTIONAL, 1)           \
  X(OESV4_GetParamNameList, OES_OPTIONAL, 3) \
  X(OESV4_SetExtendParam, OES_OPTIONAL, 5)   \
  X(OESV4_GetSealList, OES_ONE_OF, 3)        \
  X(OESV4_GetSealInfoById, OES_OPTIONAL, 25) \
  X(OESV4_GetSealImageById, OES_OPTIONAL, 9) \
  X(OESV4_GetSealImage, OES_OPTIONAL, 11)    \
  X(OESV4_GetSignImage, OES_OPTIONAL, 11)    \
  X(OESV4_GetDateTime, OES_OPTIONAL, 3)      \
  X(OESV4_GetSignMethod, OES_OPTIONAL, 3)    \
  X(OESV4_GetDigestMethod, OES_OPTIONAL, 3)  \
  X(OESV4_Digest, OES_OPTIONAL, 7)           \
  X(OESV4_Digest_Init, OES_OPTIONAL, 4)      \
  X(OESV4_Digest_Update, OES_OPTIONAL, 4)    \
  X(OESV4_Digest_Final, OES_OPTIONAL, 4)     \
  X(OESV4_Sign, OES_ONE_OF, 9)               \
  X(OESV4_RawSign, OES_OPTIONAL, 9)          \
  X(OESV4_Verify, OES_ONE_OF, 6)             \
  X(OESV4_GetSignInfo, OES_OPTIONAL, 41)     \
  X(OESV4_GetRawSignInfo, OES_OPTIONAL, 17)  \
  X(OESV4_GetCertList, OES_OPTIONAL, 3)      \
  X(OESV4_GetCertById, OES_OPTIONAL, 5)      \
  X(OESV4_GetTimeStamp, OES_OPTIONAL, 5)     \
  X(OESV4_VerifyTimeStamp, OES_OPTIONAL, 5)  \
  X(OESV4_GetTimeStampInfo, OES_OPTIONAL, 9) \
  X(OESV4_CancelSeal, OES_OPTIONAL, 3)       \
  X(OES_Init, OES_OPTIONAL, 2)

#ifdef __cplusplus
}
#endif

#endif /* OES_OES_API_H */
